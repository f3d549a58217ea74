/*
 * Adds keyboard and screen-reader aids to existing widgets. It provides a tooltip filter for
 * cut-off cells, a proxy style that forces Alt navigation, and an accessibility factory. There are
 * also helpers for stacking order, tree item names and Chromium flags. expose_as_dialog fills a
 * set of class names that the factory reads.
 */
#include "window/accessibility.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHelpEvent>
#include <QMenuBar>
#include <QProxyStyle>
#include <QSet>
#include <QStyle>
#include <QToolTip>
#include <QTreeWidget>

#include <algorithm>

namespace {

// Installed on the viewport but parented to the view, so it is deleted along with the view.
class CutCellTips : public QObject
{
public:
    explicit CutCellTips(QAbstractItemView *view) : QObject(view), m_view(view) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::ToolTip)
            return false;
        const auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = m_view->indexAt(help->pos());
        const QString text = index.data(Qt::DisplayRole).toString();
        // A cell with a tooltip of its own, or one that shows all of its text,
        // is left to the view.
        if (text.isEmpty() || index.data(Qt::ToolTipRole).isValid() || !cut_off(index, text))
            return false;
        QToolTip::showText(help->globalPos(), text, m_view->viewport(), m_view->visualRect(index));
        // Returning true keeps the view from handling this tooltip event itself.
        return true;
    }

private:
    bool cut_off(const QModelIndex &index, const QString &text) const
    {
        // The item delegate leaves this margin on each side of a cell's text.
        const int margin = m_view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_view) + 1;
        const int wanted = m_view->fontMetrics().horizontalAdvance(text) + 2 * margin;
        // Example: if the metric is 3, the margin is 4. A text 200 px wide then needs 208 px, so
        // in a 200 px cell it counts as cut.
        return wanted > m_view->visualRect(index).width();
    }

    QAbstractItemView *m_view;
};

class AltKeyMenuStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == QStyle::SH_MenuBar_AltKeyNavigation)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// A function-local static, so the set exists before the first insert, whatever order statics are
// set up in.
QSet<QString> &dialog_classes()
{
    static QSet<QString> classes;
    return classes;
}

// Qt asks this factory about objects it builds interfaces for. Returning null leaves the answer to
// other factories and Qt's defaults.
QAccessibleInterface *dialog_interface(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType() || !dialog_classes().contains(className))
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Dialog);
}

} // namespace

namespace accessibility {

void restack_top_to_bottom(QWidget *column)
{
    // raise() moves a widget to the end of the child list. Raising in ascending y order therefore
    // leaves the child order running top to bottom.
    QList<QWidget *> widgets = column->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    std::stable_sort(widgets.begin(), widgets.end(),
                     [](const QWidget *a, const QWidget *b) { return a->y() < b->y(); });
    for (QWidget *widget : widgets)
        widget->raise();
}

void name_children_with_parent(QTreeWidget *tree)
{
    for (int g = 0; g < tree->topLevelItemCount(); ++g) {
        QTreeWidgetItem *group = tree->topLevelItem(g);
        for (int i = 0; i < group->childCount(); ++i) {
            QTreeWidgetItem *child = group->child(i);
            child->setData(0, Qt::AccessibleTextRole, QString(group->text(0) + QStringLiteral("：") + child->text(0)));
        }
    }
}

void describe_part_ticked(QTreeWidgetItem *item)
{
    const QString description = item->checkState(0) == Qt::PartiallyChecked ? QStringLiteral("部分勾选") : QString();
    // Comparing first skips a setData that would change nothing.
    if (item->data(0, Qt::AccessibleDescriptionRole).toString() == description)
        return;
    // Not a change of the box: the tree's handlers must not hear of it.
    const QSignalBlocker quiet(item->treeWidget());
    item->setData(0, Qt::AccessibleDescriptionRole, description);
}

void show_whole_text_of_cut_cells(QAbstractItemView *view)
{
    view->viewport()->installEventFilter(new CutCellTips(view));
}

void show_menu_focus_on_alt(QMenuBar *menuBar)
{
    auto *style = new AltKeyMenuStyle; // the application's style in all else
    // setStyle does not take ownership of the style, so the menu bar, as parent, deletes it.
    style->setParent(menuBar);
    menuBar->setStyle(style);
}

void expose_as_dialog(QWidget *window)
{
    static const bool installed = [] {
        QAccessible::installFactory(dialog_interface);
        return true;
    }();
    Q_UNUSED(installed)
    dialog_classes().insert(QString::fromLatin1(window->metaObject()->className()));
}

void let_screen_readers_read_pages()
{
    // Only the first call decides; later calls return even if an assistive technology has become
    // active since.
    static bool decided = false;
    if (decided)
        return;
    decided = true;
    if (!QAccessible::isActive())
        return;
    const QByteArray flag = "--force-renderer-accessibility";
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // Splitting on spaces tests for the whole flag, not a substring. trimmed() drops the leading
    // space when the variable was empty.
    if (!flags.split(' ').contains(flag))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", QByteArray(flags + ' ' + flag).trimmed());
}

} // namespace accessibility
