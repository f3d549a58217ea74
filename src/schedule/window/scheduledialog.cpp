#include "schedule/window/scheduledialog.h"

#include "apply/applyproduct.h"
#include "notify/window/onscreen.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// The wait for systemctl, a second or so: the dialog shows it is busy.
struct Busy
{
    Busy() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~Busy() { QApplication::restoreOverrideCursor(); }
};

} // namespace

ScheduleDialog::ScheduleDialog(const QString &folder, const QStringList &ticked, QWidget *parent)
    : QDialog(parent), m_folder(folder), m_queries(ticked)
{
    setWindowTitle(QStringLiteral("每日自动申请"));
    auto *layout = new QVBoxLayout(this);
    auto *intro =
        new QLabel(QStringLiteral("每天在设定的时间自动获取列表并申请，Quorbel 不用开着；电脑在那时关着的，开机后补上。"
                                  "关键词筛选和排序按本窗口的设置（config.ini）。"));
    intro->setWordWrap(true);
    layout->addWidget(intro);
    m_current = new QLabel;
    m_current->setWordWrap(true);
    m_current->setTextFormat(Qt::PlainText);
    m_current->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_current->setAccessibleName(QStringLiteral("当前的每日自动申请"));
    layout->addWidget(m_current);

    auto *form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    m_time = new QTimeEdit(QTime(10, 0));
    m_time->setDisplayFormat(QStringLiteral("HH:mm"));
    m_time->setAccessibleName(QStringLiteral("每天申请的时间"));
    form->addRow(QStringLiteral("时间："), m_time);
    m_max = new QSpinBox;
    m_max->setRange(1, ApplyProduct::kRunLimit);
    m_max->setValue(ApplyProduct::kRunLimit);
    m_max->setSuffix(QStringLiteral(" 个"));
    m_max->setAccessibleName(QStringLiteral("每次最多申请的商品数"));
    form->addRow(QStringLiteral("每次最多申请："), m_max);
    m_ticked = new QRadioButton(QStringLiteral("现在勾选的分类（%1 项）").arg(m_queries.size()));
    m_all = new QRadioButton(QStringLiteral("全部分类"));
    auto *categories = new QButtonGroup(this);
    categories->addButton(m_ticked);
    categories->addButton(m_all);
    // Ticking the whole tree fetches the whole catalogue: the same as "all".
    const bool whole = m_queries.contains(QString());
    m_ticked->setEnabled(!m_queries.isEmpty() && !whole);
    (m_ticked->isEnabled() ? m_ticked : m_all)->setChecked(true);
    auto *categoryBox = new QVBoxLayout;
    categoryBox->addWidget(m_ticked);
    categoryBox->addWidget(m_all);
    form->addRow(QStringLiteral("分类："), categoryBox);
    m_notify = new QCheckBox(QStringLiteral("申请结束后通知（桌面通知，以及“通知设置”中的推送地址）"));
    m_notify->setChecked(true);
    form->addRow(QString(), m_notify);
    layout->addLayout(form);

    m_status = new QLabel;
    m_status->setWordWrap(true);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_status->setAccessibleName(QStringLiteral("每日自动申请的结果"));
    layout->addWidget(m_status);
    m_crontab = new QPlainTextEdit;
    m_crontab->setReadOnly(true);
    // Shown whole, wrapped; what is copied is the lines as they are.
    m_crontab->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_crontab->setTabChangesFocus(true);
    m_crontab->setAccessibleName(QStringLiteral("加入 crontab 的行"));
    m_crontab->setFixedHeight(fontMetrics().lineSpacing() * 5 + 12);
    m_crontab->hide();
    layout->addWidget(m_crontab);

    layout->addStretch(1);

    // In a row of their own, in the order Tab goes, whatever the desktop's style.
    auto *buttons = new QHBoxLayout;
    m_set = new QPushButton(QStringLiteral("设置每日申请"));
    m_remove = new QPushButton(QStringLiteral("取消每日申请"));
    m_close = new QPushButton(QStringLiteral("关闭"));
    m_set->setDefault(true);
    buttons->addWidget(m_set);
    buttons->addWidget(m_remove);
    buttons->addStretch(1);
    buttons->addWidget(m_close);
    layout->addLayout(buttons);
    connect(m_set, &QPushButton::clicked, this, &ScheduleDialog::set_schedule);
    connect(m_remove, &QPushButton::clicked, this, &ScheduleDialog::remove_schedule);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);

    // Top to bottom as the dialog reads, then its buttons from left to right.
    setTabOrder(m_time, m_max);
    setTabOrder(m_max, m_ticked);
    setTabOrder(m_ticked, m_all);
    setTabOrder(m_all, m_notify);
    setTabOrder(m_notify, m_crontab);
    setTabOrder(m_crontab, m_set);
    setTabOrder(m_set, m_remove);
    setTabOrder(m_remove, m_close);
    m_time->setFocus();

    show_state();
    resize(qMax(580, sizeHint().width()), sizeHint().height());
    keep_on_screen(this);
}

QString ScheduleDialog::current() const { return m_current->text(); }
QString ScheduleDialog::status() const { return m_status->text(); }
QString ScheduleDialog::crontab() const { return m_crontab->isHidden() ? QString() : m_crontab->toPlainText(); }

void ScheduleDialog::say(const QString &line, bool failure)
{
    m_status->setStyleSheet(failure ? QStringLiteral("color: #c00;") : QString());
    m_status->setText(line);
}

void ScheduleDialog::show_state()
{
    std::optional<schedule::State> state;
    {
        Busy busy;
        state = schedule::find(m_folder);
    }
    m_remove->setEnabled(bool(state));
    if (!state) {
        m_current->setText(QStringLiteral("现在没有设置每日自动申请。"));
        return;
    }
    m_current->setText(QStringLiteral("现在：") + schedule::describe(*state).constFirst().section(u'：', 1));
    // The dialog starts from what is set.
    const schedule::Plan &plan = state->plan;
    if (plan.at.isValid())
        m_time->setTime(plan.at);
    const int max = plan.applyOptions.indexOf(QStringLiteral("--max"));
    m_max->setValue(max >= 0 ? plan.applyOptions.value(max + 1).toInt() : ApplyProduct::kRunLimit);
    if (plan.applyOptions.contains(QStringLiteral("--all")))
        m_all->setChecked(true);
    m_notify->setChecked(plan.applyOptions.contains(QStringLiteral("--notify")));
}

schedule::Plan ScheduleDialog::plan() const
{
    schedule::Plan plan;
    plan.at = m_time->time();
    if (m_all->isChecked()) {
        plan.applyOptions << QStringLiteral("--all");
    } else {
        for (const QString &query : m_queries)
            plan.applyOptions << QStringLiteral("--category") << query;
    }
    if (m_max->value() < ApplyProduct::kRunLimit)
        plan.applyOptions << QStringLiteral("--max") << QString::number(m_max->value());
    if (m_notify->isChecked())
        plan.applyOptions << QStringLiteral("--notify");
    return plan;
}

void ScheduleDialog::set_schedule()
{
    m_crontab->hide();
    const Result<schedule::Program> program = schedule::program();
    if (!program) {
        say(program.failure().with_advice(QString()), true);
        return;
    }
    const schedule::Plan wanted = plan();
    Result<schedule::State> state = Failure();
    {
        Busy busy;
        state = schedule::install(*program, wanted, m_folder);
    }
    if (!state) {
        say(state.failure().with_advice(QString()), true);
        emit message(state.failure().with_advice(QString()));
        return;
    }
    if (!state->systemdAbsent.isEmpty()) {
        say(QStringLiteral("没有设置：%1。可以用 crontab -e 加入下面的行（cron 不会补上关机时错过的运行）：")
                .arg(state->systemdAbsent),
            true);
        m_crontab->setPlainText(schedule::crontab_lines(*program, wanted, m_folder).join(u'\n'));
        m_crontab->show();
        // Room for the lines, the rest of the dialog as it was.
        resize(width(), qMax(height(), sizeHint().height()));
        keep_on_screen(this);
        return;
    }
    const QString line = schedule::describe(*state).constFirst();
    say(QStringLiteral("已设置。") + line, false);
    emit message(line);
    show_state();
}

void ScheduleDialog::remove_schedule()
{
    m_crontab->hide();
    Result<bool> removed = false;
    {
        Busy busy;
        removed = schedule::remove(m_folder);
    }
    if (!removed) {
        say(removed.failure().with_advice(QString()), true);
        return;
    }
    const QString line = QStringLiteral("已取消每日自动申请");
    say(line, false);
    emit message(line);
    show_state();
}
