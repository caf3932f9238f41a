/*
 * Checks FlowLayout, which places items left to right and starts a new line when the next item
 * does not fit. Each case builds a Panel, lays it out at a chosen width and reads widget geometry
 * back. The cases cover wrapping order and total height, spacing items at a line start, nested
 * layouts, expanding widgets sharing spare room, hidden widgets, and an item wider than the line.
 */
#include "app/piano/flow_layout.h"

#include <QHBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

using piano::FlowLayout;

namespace {

constexpr int SPACING = 10;
constexpr int HEIGHT = 20;

// A panel whose flow is laid out by hand at a chosen width.
struct Panel {
    // Parent of the layout and of every widget, so all of them are destroyed with the Panel.
    QWidget host;
    FlowLayout* flow = new FlowLayout(&host);

    Panel()
    {
        flow->setContentsMargins(0, 0, 0, 0);
        flow->setSpacing(SPACING);
    }
    // Creates a widget without adding it to the flow, so a test can put it into a nested layout
    // instead.
    QWidget* fixed(int width)
    {
        auto* w = new QWidget(&host);
        w->setFixedSize(width, HEIGHT);
        return w;
    }
    QWidget* add(int width)
    {
        QWidget* w = fixed(width);
        flow->addWidget(w);
        return w;
    }
    // Uses heightForWidth for the height, so the geometry matches what the layout itself asks for.
    void lay_out(int width) { flow->setGeometry(QRect(0, 0, width, flow->heightForWidth(width))); }
};

TEST(FlowLayout, KeepsOrderAndWrapsWhereTheWidthRunsOut)
{
    struct Case {
        int width;
        std::vector<QPoint> expected;
    };
    // Four 100 px items with 10 px spacing. At 330, three items end at 320 and the fourth would
    // end at 430, so it wraps. At 319, the third would end at 320 and wraps too. Each new line is
    // 20 + 10 = 30 px lower.
    const std::vector<Case> cases = {
        {1000, {{0, 0}, {110, 0}, {220, 0}, {330, 0}}},
        {330, {{0, 0}, {110, 0}, {220, 0}, {0, 30}}},
        {319, {{0, 0}, {110, 0}, {0, 30}, {110, 30}}},
        {100, {{0, 0}, {0, 30}, {0, 60}, {0, 90}}},
    };
    for (const Case& c : cases) {
        Panel panel;
        std::vector<QWidget*> items;
        for (int i = 0; i < 4; ++i)
            items.push_back(panel.add(100));
        panel.lay_out(c.width);
        for (std::size_t i = 0; i < items.size(); ++i)
            EXPECT_EQ(items[i]->pos(), c.expected[i]) << "width " << c.width << ", item " << i;
        // Line count comes from the last item's y; for example, y 90 gives 90 / 30 + 1 = 4 lines
        // and a height of 4 × 20 + 3 × 10 = 110.
        const int lines = c.expected.back().y() / (HEIGHT + SPACING) + 1;
        EXPECT_EQ(panel.flow->heightForWidth(c.width), lines * HEIGHT + (lines - 1) * SPACING)
            << "width " << c.width;
    }
}

TEST(FlowLayout, AGapVanishesAtTheStartOfALine)
{
    Panel panel;
    QWidget* a = panel.add(100);
    panel.flow->addSpacing(14);
    QWidget* b = panel.add(100);
    panel.lay_out(400);
    // 100 + 14 + 10 puts b at x 124.
    EXPECT_EQ(b->x(), a->width() + 14 + SPACING);
    panel.lay_out(200);
    // At 200 the gap would open the second line, so it is dropped and b starts at x 0.
    EXPECT_EQ(b->pos(), QPoint(0, HEIGHT + SPACING));
}

TEST(FlowLayout, AGroupMovesToTheNextLineWhole)
{
    Panel panel;
    panel.add(150);
    auto* group = new QHBoxLayout();
    group->setSpacing(4);
    QWidget* label = panel.fixed(60);
    QWidget* control = panel.fixed(80);
    group->addWidget(label);
    group->addWidget(control);
    panel.flow->addLayout(group);
    // The group's natural width is 60 + 4 + 80 = 144, but only 300 − 150 − 10 = 140 px remain, so
    // the whole group wraps. control sits at 60 + 4.
    panel.lay_out(300);
    EXPECT_EQ(label->pos(), QPoint(0, HEIGHT + SPACING));
    EXPECT_EQ(control->pos(), QPoint(64, HEIGHT + SPACING));
}

TEST(FlowLayout, ExpandingWidgetsShareTheRoomLeftOnTheirLine)
{
    Panel panel;
    std::vector<QWidget*> buttons;
    for (int i = 0; i < 3; ++i) {
        auto* w = new QWidget(&panel.host);
        w->setMinimumSize(80, HEIGHT);
        w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        panel.flow->addWidget(w);
        buttons.push_back(w);
    }
    panel.lay_out(300);  // 3 × 80 + 2 × 10 leaves 40 to share
    // 40 px shared three ways gives 13, 13 and 14, the last item taking the leftover pixel: widths
    // 93, 93, 94, at x 0, 103 and 206.
    EXPECT_EQ(buttons[0]->geometry(), QRect(0, 0, 93, HEIGHT));
    EXPECT_EQ(buttons[1]->geometry(), QRect(103, 0, 93, HEIGHT));
    EXPECT_EQ(buttons[2]->geometry(), QRect(206, 0, 94, HEIGHT));
}

TEST(FlowLayout, AGroupKeepsItsNaturalWidthBesideAStretch)
{
    Panel panel;
    auto* group = new QHBoxLayout();
    group->setSpacing(4);
    QWidget* label = panel.fixed(60);
    auto* slider = new QWidget(&panel.host);
    slider->setFixedSize(140, HEIGHT);
    slider->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    group->addWidget(label);
    group->addWidget(slider);
    panel.flow->addLayout(group);
    // The stretch absorbs the spare width, so the expanding slider keeps its fixed 140 px and the
    // label stays at 60.
    panel.flow->addStretch();
    panel.lay_out(600);
    EXPECT_EQ(label->geometry(), QRect(0, 0, 60, HEIGHT));
    EXPECT_EQ(slider->pos(), QPoint(64, 0));
}

TEST(FlowLayout, HiddenWidgetsTakeNoRoom)
{
    Panel panel;
    QWidget* a = panel.add(100);
    QWidget* hidden = panel.add(100);
    QWidget* b = panel.add(100);
    panel.host.show();
    hidden->hide();
    // b sits at 110 rather than 220, so the hidden widget takes neither width nor spacing.
    panel.lay_out(250);
    EXPECT_EQ(a->pos(), QPoint(0, 0));
    EXPECT_EQ(b->pos(), QPoint(110, 0));
}

TEST(FlowLayout, AnItemWiderThanTheLineShrinksTowardsItsMinimum)
{
    Panel panel;
    struct Wide : QWidget {
        using QWidget::QWidget;
        QSize sizeHint() const override { return {200, HEIGHT}; }
    };
    auto* wide = new Wide(&panel.host);
    wide->setMinimumSize(120, HEIGHT);
    wide->setMaximumHeight(HEIGHT);
    wide->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    panel.flow->addWidget(wide);
    // At 150, below the 200 px hint, the item is cut to the line width. At 90 it stops at its 120
    // px minimum and runs past the line.
    panel.lay_out(150);
    EXPECT_EQ(wide->width(), 150);
    panel.lay_out(90);
    EXPECT_EQ(wide->width(), 120);
}

}  // namespace
