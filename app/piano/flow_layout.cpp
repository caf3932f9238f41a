/*
 * Lays out items in lines that wrap when the width runs out. _break_lines splits the items into
 * lines that fit a width, and _arrange lets the growing items of each line share the spare room,
 * gives each line the height of its tallest non-spacer item and, when asked to, sets every item's
 * geometry. heightForWidth runs _arrange without placing anything, setGeometry runs it with
 * placing, and sizeHint measures all items on one unbroken line. Spacers become either fixed gaps,
 * added to the room before the next item, or stretches, kept on a line at zero width. The layout
 * owns its items and deletes them.
 */
#include "app/piano/flow_layout.h"

#include <QSpacerItem>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace piano {

namespace {

bool expands(const QLayoutItem* item) { return item->expandingDirections() & Qt::Horizontal; }

// A group keeps its natural width: widened, it would push its members apart.
bool grows(QLayoutItem* item) { return !item->layout() && expands(item); }

// A stretch takes part only in sharing the room left on a line.
bool is_stretch(QLayoutItem* item)
{
    QSpacerItem* spacer = item->spacerItem();
    return spacer && expands(spacer);
}

// A spacer that does not expand, such as one from addSpacing, is a fixed gap.
bool is_gap(QLayoutItem* item) { return item->spacerItem() && !is_stretch(item); }

// Uses height-for-width where the item offers it, so a nested item that wraps gets taller on a
// narrow line.
int item_height(QLayoutItem* item, int width)
{
    return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
}

}  // namespace

FlowLayout::FlowLayout(QWidget* parent) : QLayout(parent) {}

FlowLayout::~FlowLayout()
{
    // takeAt(0) returns null once the list is empty, which ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addSpacing(int width)
{
    addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
}

void FlowLayout::addStretch()
{
    // The expanding horizontal policy makes this a stretch: it takes no width but shares a line's
    // spare room, since grows() is true for it.
    addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
}

void FlowLayout::addLayout(QLayout* layout)
{
    addChildLayout(layout);
    addItem(layout);
}

void FlowLayout::addItem(QLayoutItem* item)
{
    _items.push_back(item);
    invalidate();
}

int FlowLayout::count() const { return static_cast<int>(_items.size()); }

QLayoutItem* FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < count() ? _items[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= count())
        return nullptr;
    QLayoutItem* item = _items[static_cast<std::size_t>(index)];
    _items.erase(_items.begin() + index);
    invalidate();
    return item;
}

// One growing non-layout item is enough to ask the parent for horizontal room.
Qt::Orientations FlowLayout::expandingDirections() const
{
    for (QLayoutItem* item : _items)
        if (grows(item))
            return Qt::Horizontal;
    return {};
}

int FlowLayout::heightForWidth(int width) const { return _arrange(QRect(0, 0, width, 0), false); }

// The widest minimum of any visible item, plus margins; spacers count as empty and are skipped.
QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (QLayoutItem* item : _items)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const
{
    int width = 0;
    // An unbounded width keeps every item on the first line, so this is the unbroken width; lines
    // always has a first line, even with no items.
    const std::vector<Line> one_line = _break_lines(QWIDGETSIZE_MAX);
    for (const Placed& placed : one_line.front())
        width += placed.lead + placed.width;
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), heightForWidth(width + m.left() + m.right())};
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    _arrange(rect, true);
}

int FlowLayout::_item_spacing() const
{
    // A spacing of zero or more serves both directions; a negative one defers to the parent
    // widget's style, and with no parent widget it is 0.
    if (spacing() >= 0)
        return spacing();
    const QWidget* parent = parentWidget();
    return parent
               ? parent->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, parent)
               : 0;
}

int FlowLayout::_line_spacing() const
{
    if (spacing() >= 0)
        return spacing();
    const QWidget* parent = parentWidget();
    return parent ? parent->style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing, nullptr, parent)
                  : 0;
}

// Greedy: an item joins the current line unless lead plus width would pass the width. With spacing
// 6, a 10-pixel gap and items 100 and 80 at width 190, the second item needs 100+16+80=196, so it
// starts a new line with lead 0.
std::vector<FlowLayout::Line> FlowLayout::_break_lines(int width) const
{
    const int spacing = _item_spacing();
    std::vector<Line> lines(1);
    int used = 0;
    int pending_gap = 0;
    for (QLayoutItem* item : _items) {
        if (is_gap(item)) {
            // Consecutive gaps add up and are carried to the next visible item; gaps after the
            // last item are dropped.
            pending_gap += item->sizeHint().width();
            continue;
        }
        if (is_stretch(item)) {
            // A stretch never starts a line; one before a wrap stays on the line it ends.
            if (!lines.back().empty())
                lines.back().push_back({item, 0, 0});
            continue;
        }
        // Hidden widgets take neither room nor spacing.
        if (item->isEmpty())
            continue;
        int item_width = item->sizeHint().width();
        int lead = spacing + pending_gap;
        if (!lines.back().empty() && used + lead + item_width > width) {
            lines.emplace_back();
            used = 0;
        }
        // The first item of a line gets no lead, so spacing and gaps vanish at a wrap.
        if (lines.back().empty()) {
            lead = 0;
            // Alone and still too wide: shrink towards its minimum rather than spill over.
            item_width = std::max(item->minimumSize().width(), std::min(item_width, width));
        }
        lines.back().push_back({item, lead, item_width});
        used += lead + item_width;
        pending_gap = 0;
    }
    return lines;
}

int FlowLayout::_arrange(const QRect& rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    std::vector<Line> lines = _break_lines(area.width());
    int y = area.y();
    bool first = true;
    for (Line& line : lines) {
        if (line.empty())
            continue;
        int used = 0;
        int growing = 0;
        for (const Placed& placed : line) {
            used += placed.lead + placed.width;
            growing += grows(placed.item) ? 1 : 0;
        }
        // Items that want more share what is left of the line.
        int spare = std::max(0, area.width() - used);
        for (Placed& placed : line) {
            if (growing == 0 || !grows(placed.item))
                continue;
            // Divides what is still spare among the growers not yet served, so room a capped item
            // cannot take passes on: with 100 spare and two growers, a first item capped at 20
            // more leaves 80 for the second.
            const int share = spare / growing;
            const int grown = std::min(placed.width + share, placed.item->maximumSize().width());
            spare -= grown - placed.width;
            placed.width = grown;
            --growing;
        }

        int line_height = 0;
        for (const Placed& placed : line)
            if (!placed.item->spacerItem())
                line_height = std::max(line_height, item_height(placed.item, placed.width));
        if (!first)
            y += _line_spacing();
        first = false;

        if (apply) {
            int x = area.x();
            for (const Placed& placed : line) {
                x += placed.lead;
                // An item whose maximum height is below the line height is centred in the line.
                const int height = std::min(line_height, placed.item->maximumSize().height());
                const QRect cell(x, y + (line_height - height) / 2, placed.width, height);
                // visualRect mirrors the cell within the area for a right-to-left direction.
                placed.item->setGeometry(QStyle::visualRect(
                    parentWidget() ? parentWidget()->layoutDirection() : Qt::LeftToRight, area,
                    cell));
                x += placed.width;
            }
        }
        y += line_height;
    }
    // Total height including margins; with no visible item only the margins remain.
    return y - area.y() + contentsMargins().top() + contentsMargins().bottom();
}

}  // namespace piano
