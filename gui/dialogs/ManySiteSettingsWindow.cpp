/*
 * Shows one grid row per setting, with a tick, an editor and a hint, and turns the ticked rows
 * into a SiteSettingsChange. The constructor compares the selected sites to decide which rows get
 * the hint, and fills the number boxes from the first site. Turning a number box ticks its row. On
 * OK, change() reads the ticks and editors, and the result goes out through chosen() before the
 * dialog closes; this code itself writes to no site.
 */
#include "ManySiteSettingsWindow.h"

#include "UiFont.h"
#include "monitor/MonitorCycle.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
// The interval box's "默认" below the shortest interval, as in the one site's window.
constexpr int kDefaultInterval = CheckTiming::kMinInterval - 1;

// The range is set before the value because a spin box clamps what it is given to its current
// range, which starts as 0 to 99. The box has no parent yet; the layout it is added to gives it
// one.
QSpinBox* numberBox(const char* name, int from, int to, int value, const QString& suffix)
{
    auto* box = new QSpinBox;
    box->setObjectName(QString::fromUtf8(name));
    box->setRange(from, to);
    box->setValue(value);
    box->setSuffix(suffix);
    return box;
}

// The last part is empty unless search engine views are on, so the comma belongs to that part and
// not to the pattern.
QString rulesText(const TamperSettings& tamper)
{
    return QStringLiteral("%1 条忽略规则，%2%3")
        .arg(tamper.ignoreRules.size())
        .arg(TamperSettings::sensitivityText(tamper.sensitivity),
             tamper.searchEngineViews ? QStringLiteral("，模拟搜索引擎访问") : QString());
}
} // namespace

ManySiteSettingsWindow::ManySiteSettingsWindow(const QList<SiteSettings>& sites,
                                               const SiteSettings& model, const QString& modelName,
                                               QWidget* parent)
    : QDialog(parent), m_model(model)
{
    setObjectName(QStringLiteral("ManySiteSettingsWindow"));
    setWindowTitle(QStringLiteral("网站设置（%1 个网站）").arg(sites.size()));
    setFont(UiFont::songTi(9));
    const SiteSettingsChange::Differing differs = SiteSettingsChange::differing(sites);
    // Where the sites differ, the boxes still show the first site's values and only the hint tells
    // of it. Clamping brings those values into the ranges of the boxes, and an empty list falls
    // back to a default CheckTiming.
    const CheckTiming shown = sites.isEmpty() ? CheckTiming() : sites.first().timing.clamped();

    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral("已选 %1 个网站。勾选的设置会改到所有选中的网站，"
                                            "未勾选的保持各网站原来的值。")
                                 .arg(sites.size()));
    intro->setWordWrap(true);
    layout->addWidget(intro);
    m_grid = new QGridLayout;
    layout->addLayout(m_grid);

    // Rounds up to whole seconds: 65500 ms would give (65500 + 999) / 1000 = 66.
    const int passSeconds = (MonitorCycle::kPassIntervalMs + 999) / 1000;
    // A stored interval of 0 stands for the default and is shown as kDefaultInterval, one below
    // the shortest real interval. change() turns it back into 0.
    m_interval = numberBox("checkIntervalBox", kDefaultInterval, CheckTiming::kMaxInterval,
                           shown.intervalSeconds == 0 ? kDefaultInterval : shown.intervalSeconds,
                           QStringLiteral(" 秒"));
    // Qt shows the special text only at the box's minimum, so kDefaultInterval has to stay the
    // lowest value of the range.
    m_interval->setSpecialValueText(QStringLiteral("默认（每轮一次，约 %1 秒）").arg(passSeconds));
    m_timeout = numberBox("checkTimeoutBox", CheckTiming::kMinTimeout, CheckTiming::kMaxTimeout,
                          shown.timeoutSeconds, QStringLiteral(" 秒"));
    m_failures = numberBox("failuresToAlarmBox", CheckTiming::kMinStreak, CheckTiming::kMaxStreak,
                           shown.failuresToAlarm, QStringLiteral(" 次"));
    m_successes =
        numberBox("successesToRecoverBox", CheckTiming::kMinStreak, CheckTiming::kMaxStreak,
                  shown.successesToRecover, QStringLiteral(" 次"));
    m_applyInterval = addRow("applyCheckInterval", QStringLiteral("检查间隔"), m_interval,
                             differs.intervalSeconds);
    m_applyTimeout =
        addRow("applyCheckTimeout", QStringLiteral("超时时间"), m_timeout, differs.timeoutSeconds);
    m_applyFailures = addRow("applyFailuresToAlarm", QStringLiteral("连续失败几次报警"), m_failures,
                             differs.failuresToAlarm);
    m_applySuccesses = addRow("applySuccessesToRecover", QStringLiteral("连续成功几次恢复"),
                              m_successes, differs.successesToRecover);

    // The rules and conditions are lists: they are taken whole from one site.
    auto* tamper =
        new QLabel(QStringLiteral("与“%1”相同（%2）").arg(modelName, rulesText(model.tamper)));
    // The editor here is a plain label, so nothing ticks this row by itself; the operator has to
    // do it. The same goes for the conditions row.
    m_applyTamper =
        addRow("applyTamperRules", QStringLiteral("挂马检测规则"), tamper, differs.tamper);
    auto* conditions = new QLabel(QStringLiteral("与“%1”相同（%2 个条件）")
                                      .arg(modelName)
                                      .arg(model.conditions.conditions.size()));
    m_applyConditions =
        addRow("applyConditions", QStringLiteral("检查条件"), conditions, differs.conditions);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("okButton"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelButton"));
    layout->addWidget(buttons);
    // The change is collected and emitted before accept(), so a receiver connected directly gets
    // it while the dialog is still open.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        emit chosen(change());
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Returns the tick box, which change() reads later. The editor must already hold its first value,
// because the connection made here ticks the row on any later valueChanged. That signal needs a
// new value, so to apply the number already shown the operator ticks the row by hand.
QCheckBox* ManySiteSettingsWindow::addRow(const char* name, const QString& text, QWidget* editor,
                                          bool differs)
{
    const int row = m_grid->rowCount();
    auto* apply = new QCheckBox(text);
    apply->setObjectName(QString::fromUtf8(name));
    apply->setToolTip(QStringLiteral("勾选后把这项设置改到所有选中的网站"));
    auto* hint = new QLabel(differs ? QStringLiteral("（多个值）") : QString());
    hint->setObjectName(QString::fromUtf8(name) + QStringLiteral("Hint"));
    hint->setToolTip(differs ? QStringLiteral("选中的网站这项设置不同；不勾选则各自保持不变")
                             : QString());
    m_grid->addWidget(apply, row, 0);
    m_grid->addWidget(editor, row, 1);
    m_grid->addWidget(hint, row, 2);
    // A value changed by hand is meant to be applied.
    if (auto* box = qobject_cast<QSpinBox*>(editor))
        connect(box, &QSpinBox::valueChanged, apply, [apply] { apply->setChecked(true); });
    return apply;
}

// Settings without a tick stay as a new SiteSettingsChange has them, which is how a receiver can
// tell them from chosen ones.
SiteSettingsChange ManySiteSettingsWindow::change() const
{
    SiteSettingsChange c;
    // The box's default position goes out as 0, the value the constructor reads as the default;
    // any other value goes out unchanged.
    if (m_applyInterval->isChecked())
        c.intervalSeconds = m_interval->value() == kDefaultInterval ? 0 : m_interval->value();
    if (m_applyTimeout->isChecked())
        c.timeoutSeconds = m_timeout->value();
    if (m_applyFailures->isChecked())
        c.failuresToAlarm = m_failures->value();
    if (m_applySuccesses->isChecked())
        c.successesToRecover = m_successes->value();
    // The rules come from m_model, the copy made when the window opened, so later edits to that
    // site are not picked up.
    if (m_applyTamper->isChecked())
        c.tamper = m_model.tamper;
    if (m_applyConditions->isChecked())
        c.conditions = m_model.conditions;
    return c;
}
