#pragma once

#include <QLayout>

#include <vector>

namespace piano {

// A row that keeps its items in order left to right and carries on in a new line below when
// the width runs out, so a narrow window shows every control whole instead of squeezing it.
// A nested layout is one item: its members always stay on one line together, at their natural
// width. Widgets with an expanding horizontal policy, and stretches, share the room left on their
// line. A spacing between items vanishes where a new line begins.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr);
    ~FlowLayout() override;

    void addSpacing(int width);
    void addStretch();
    void addLayout(QLayout* layout);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    struct Placed {
        QLayoutItem* item;
        int lead;  // room before the item
        int width;
    };
    using Line = std::vector<Placed>;

    int _item_spacing() const;
    int _line_spacing() const;
    std::vector<Line> _break_lines(int width) const;
    // Height of the whole flow for the given outer width; places the items when apply is set.
    int _arrange(const QRect& rect, bool apply) const;

    std::vector<QLayoutItem*> _items;
};

}  // namespace piano
