#pragma once

class QAbstractItemView;
class QMenuBar;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

// What a keyboard or screen-reader user needs beyond what the widgets give by
// themselves. Nothing here changes what a sighted user sees.
namespace accessibility {

// Orders the widgets in `column` (a panel of controls one above the other)
// as they stand on screen, top to bottom, which is the order in which a screen
// reader goes through them. Nothing moves on screen: they do not overlap.
void restack_top_to_bottom(QWidget *column);

// Names every item below a top-level item after both, "服装配饰：其它", so that
// the seven leaves labelled "其它" (and the two "个人护理") are told apart by
// a screen reader, which reads the items of a tree as one flat list.
void name_children_with_parent(QTreeWidget *tree);

// Describes an item whose box is part-ticked as such: a screen reader tells
// only ticked from unticked. Call it whenever the item's box changes.
void describe_part_ticked(QTreeWidgetItem *item);

// A cell whose text does not fit its column shows the whole text as its
// tooltip (a screen reader reads the whole text anyway).
void show_whole_text_of_cut_cells(QAbstractItemView *view);

// Alt pressed and released puts the menu bar under the keyboard with its first
// menu highlighted, whatever the desktop style says, so a keyboard user sees
// where focus has gone.
void show_menu_focus_on_alt(QMenuBar *menuBar);

// The window is announced to a screen reader as a dialog with its title,
// though it is a plain widget. Call it first thing in the window's constructor.
void expose_as_dialog(QWidget *window);

// Lets a screen reader read the pages of the embedded browser: Chromium builds
// a page's accessibility tree only when asked to, and without it the login
// page is an empty document. Asked for only while an assistive technology is
// active, as Qt tells: the tree costs every page time and memory. Chromium
// reads its flags once, when the first browser view starts, so this is called
// before a browser view is made; later calls change nothing.
void let_screen_readers_read_pages();

} // namespace accessibility
