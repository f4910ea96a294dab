/*
 * Builds one site's settings dialog and keeps its values in the widgets themselves: the
 * constructor and the show methods fill the boxes, and the getters read them back. The rules,
 * sensitivity and timing parts always exist, while conditions, request, inspection, maintenance
 * and certificate parts are added once each by their show method and are tested for null wherever
 * they are used. OK runs through tryAccept, which shows the first problem it finds and stays open,
 * or emits the chosen values and then closes. Each added part goes into the scrolled column and
 * the window is sized again.
 */
#include "SiteSettingsWindow.h"

#include "dialogs/CaFileField.h"
#include "dialogs/InspectionEditor.h"
#include "dialogs/MaintenanceEditor.h"
#include "dialogs/RequestSettingsBox.h"
#include "dialogs/SiteConditionsEditor.h"
#include "monitor/MonitorCycle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The order must match the header labels set in the constructor, and the table is created with
// exactly these three columns.
enum Column
{
    ColKind,
    ColPattern,
    ColCase,
};

// The interval box's lowest value stands for "the pass interval", shown in words.
constexpr int kDefaultInterval = CheckTiming::kMinInterval - 1;

// The box is made without a parent; the form layout that takes it in later gives it one. The range
// is set here, so values set afterwards are held within it.
QSpinBox* numberBox(const QString& name, int from, int to, const QString& suffix)
{
    auto* box = new QSpinBox;
    box->setObjectName(name);
    box->setRange(from, to);
    box->setSuffix(suffix);
    box->setGroupSeparatorShown(true);
    return box;
}

// The page part kind is tested first, so isRegex() matters for line rules alone. This tells plain
// text from an expression, which the kind combo box shows as a single choice.
QString kindText(const IgnoreRule& rule)
{
    if (rule.kind == IgnoreRule::Kind::Part)
        return QStringLiteral("页面部分");
    return rule.isRegex() ? QStringLiteral("正则表达式") : QStringLiteral("包含文字");
}

// Why an ignore rule cannot be used, as the operator reads it.
QString reason(const Error& error)
{
    // Kinds without wording of their own fall through to the error's own text, so an unforeseen
    // error still shows whatever text it carries.
    switch (error.kind) {
    case ErrorKind::Empty:
        return QStringLiteral("规则为空");
    case ErrorKind::BadForm:
        return QStringLiteral("无法识别的页面部分选择器");
    case ErrorKind::BadExpression:
        return QStringLiteral("正则表达式有误：%1").arg(error.text);
    default:
        break;
    }
    return error.text;
}
} // namespace

// The order matters here: the scrolled column, the problem label and the timing boxes must exist
// before fitToContent() measures them, and the table before addRule() fills it. The buttons are
// connected last, once everything their slots touch is in place.
SiteSettingsWindow::SiteSettingsWindow(const QString& siteName, const TamperSettings& settings,
                                       QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("SiteSettingsWindow"));
    setWindowTitle(QStringLiteral("网站设置 - %1").arg(siteName));

    auto* rulesBox = new QGroupBox(QStringLiteral("挂马检测忽略规则"));
    rulesBox->setObjectName(QStringLiteral("rulesBox"));
    m_rules = new QTableWidget(0, 3);
    m_rules->setObjectName(QStringLiteral("rulesTable"));
    m_rules->setHorizontalHeaderLabels(
        {QStringLiteral("类型"), QStringLiteral("内容"), QStringLiteral("不区分大小写")});
    // The pattern column takes the width the other two leave, as both of those are sized to their
    // contents.
    m_rules->horizontalHeader()->setSectionResizeMode(ColPattern, QHeaderView::Stretch);
    // The kinds' names whole, in any font.
    m_rules->horizontalHeader()->setSectionResizeMode(ColKind, QHeaderView::ResizeToContents);
    m_rules->horizontalHeader()->setSectionResizeMode(ColCase, QHeaderView::ResizeToContents);
    // Room for a few rules whatever else the window holds.
    m_rules->setMinimumHeight(m_rules->horizontalHeader()->sizeHint().height() +
                              4 * m_rules->verticalHeader()->defaultSectionSize() +
                              2 * m_rules->frameWidth());
    m_rules->verticalHeader()->hide();
    m_rules->setSelectionBehavior(QAbstractItemView::SelectRows);
    auto* help = new QLabel(
        QStringLiteral("包含文字：忽略含有这段文字的行；写成 /表达式/ 则按正则表达式匹配。\n"
                       "页面部分：忽略选择器选中的部分，如 div#counter、.ad、[data-token]、"
                       "span[class=time]、#news .date。\n"
                       "忽略的部分中出现的可疑内容仍会报告。"));
    help->setObjectName(QStringLiteral("rulesHelp"));
    help->setWordWrap(true);
    auto* addLines = new QPushButton(QStringLiteral("添加文字规则"));
    addLines->setObjectName(QStringLiteral("addLinesButton"));
    auto* addPart = new QPushButton(QStringLiteral("添加页面部分"));
    addPart->setObjectName(QStringLiteral("addPartButton"));
    auto* remove = new QPushButton(QStringLiteral("删除规则"));
    remove->setObjectName(QStringLiteral("removeRuleButton"));
    auto* ruleButtons = new QHBoxLayout;
    ruleButtons->addWidget(addLines);
    ruleButtons->addWidget(addPart);
    ruleButtons->addWidget(remove);
    ruleButtons->addStretch();
    auto* rulesLayout = new QVBoxLayout(rulesBox);
    rulesLayout->addWidget(m_rules);
    rulesLayout->addLayout(ruleButtons);
    rulesLayout->addWidget(help);

    auto* sensitivityBox = new QGroupBox(QStringLiteral("报告“有木马”的条件"));
    sensitivityBox->setObjectName(QStringLiteral("sensitivityBox"));
    m_anyChange =
        new QRadioButton(TamperSettings::sensitivityText(TamperSettings::Sensitivity::AnyChange));
    m_anyChange->setObjectName(QStringLiteral("anyChangeButton"));
    m_suspiciousOnly = new QRadioButton(
        TamperSettings::sensitivityText(TamperSettings::Sensitivity::SuspiciousOnly));
    m_suspiciousOnly->setObjectName(QStringLiteral("suspiciousOnlyButton"));
    // Adding both buttons to this layout makes them children of the same box, and radio buttons
    // with one parent exclude each other. That is why settings() needs to look at only one of
    // them.
    auto* sensitivityLayout = new QVBoxLayout(sensitivityBox);
    sensitivityLayout->addWidget(m_anyChange);
    sensitivityLayout->addWidget(m_suspiciousOnly);
    (settings.sensitivity == TamperSettings::Sensitivity::SuspiciousOnly ? m_suspiciousOnly
                                                                         : m_anyChange)
        ->setChecked(true);

    m_searchEngineViews = new QCheckBox(QStringLiteral("模拟搜索引擎访问"));
    m_searchEngineViews->setObjectName(QStringLiteral("searchEngineViewsBox"));
    m_searchEngineViews->setToolTip(
        QStringLiteral("每次检查时另以百度蜘蛛和从百度搜索进入的访客身份各取一次页面，"
                       "与正常访问的页面比较（该网站的访问次数变为三倍）"));
    m_searchEngineViews->setChecked(settings.searchEngineViews);

    m_problem = new QLabel;
    m_problem->setObjectName(QStringLiteral("problemLabel"));
    m_problem->setStyleSheet(QStringLiteral("color: #c00000"));
    m_problem->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->setObjectName(QStringLiteral("buttons"));
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("okButton"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelButton"));

    // Kept as members so that showPortCheck() can hide them later.
    m_rulesBox = rulesBox;
    m_sensitivityBox = sensitivityBox;
    m_portNote =
        new QLabel(QStringLiteral("这是端口检查：只连接服务器并读取它先发来的内容，不取网页，"
                                  "因此挂马检测的忽略规则、报告条件和模拟搜索引擎访问都不适用。"));
    m_portNote->setObjectName(QStringLiteral("portCheckNote"));
    m_portNote->setWordWrap(true);
    m_portNote->hide();

    // The site's parts scroll, the problem line and the buttons stay: with
    // its conditions, request, inspection lines, maintenance and certificate
    // the window is taller than many screens, and "确定" must stay in reach.
    auto* content = new QWidget;
    // Positions in this column count: showConditions() and showInspection() insert at the top, the
    // other parts are appended below the timing box.
    m_content = new QVBoxLayout(content);
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->addWidget(m_portNote);
    m_content->addWidget(rulesBox, 1);
    m_content->addWidget(sensitivityBox);
    m_content->addWidget(m_searchEngineViews);
    m_content->addWidget(makeTimingBox());
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("siteSettingsScroll"));
    // The content follows the width of the viewport, so with the horizontal bar switched off the
    // parts are laid out to the window's width and scroll only vertically.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidget(content);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_scroll, 1);
    layout->addWidget(m_problem);
    layout->addWidget(buttons);
    fitToContent();

    for (const IgnoreRule& rule : settings.ignoreRules)
        addRule(rule);

    connect(addLines, &QPushButton::clicked, this, [this]() {
        // A blank row is appended and its pattern cell opened for typing. If the operator leaves
        // it blank, settings() drops it, so an unused row does not block OK.
        addRule(IgnoreRule::lines(QString()));
        m_rules->editItem(m_rules->item(m_rules->rowCount() - 1, ColPattern));
    });
    connect(addPart, &QPushButton::clicked, this, [this]() {
        addRule(IgnoreRule::part(QString()));
        m_rules->editItem(m_rules->item(m_rules->rowCount() - 1, ColPattern));
    });
    connect(remove, &QPushButton::clicked, this, &SiteSettingsWindow::removeSelectedRules);
    // OK goes to tryAccept() and not straight to accept(), so a problem can keep the window open.
    connect(buttons, &QDialogButtonBox::accepted, this, &SiteSettingsWindow::tryAccept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SiteSettingsWindow::reject);
}

// The parts are hidden, not removed: their widgets keep their values, so settings() can go on
// reading them. The width stays as it is and only the height is fitted again.
void SiteSettingsWindow::showPortCheck()
{
    m_rulesBox->hide();
    m_sensitivityBox->hide();
    m_searchEngineViews->hide();
    m_portNote->show();
    resize(width(), sizeHint().height());
}

QWidget* SiteSettingsWindow::makeTimingBox()
{
    auto* box = new QGroupBox(QStringLiteral("检查时间与报警"));
    box->setObjectName(QStringLiteral("timingBox"));
    // Rounds up to whole seconds: 60,500 ms would give (60,500 + 999) / 1000 = 61, while exactly
    // 60,000 ms stays 60.
    const int passSeconds = (MonitorCycle::kPassIntervalMs + 999) / 1000;

    // The range starts one below the smallest real interval. QSpinBox shows its special text in
    // place of the number at the minimum, so that extra value appears as the default wording.
    m_interval = numberBox(QStringLiteral("checkIntervalBox"), kDefaultInterval,
                           CheckTiming::kMaxInterval, QStringLiteral(" 秒"));
    m_interval->setSpecialValueText(QStringLiteral("默认（每轮一次，约 %1 秒）").arg(passSeconds));
    m_interval->setToolTip(
        QStringLiteral(
            "每隔多少秒检查一次本网站（30 至 86,400 秒）；默认与每轮检查相同，约 %1 秒。\n"
            "“依次检查”时按整轮计算：不足整轮的部分算作一轮，"
            "例如 100 秒即每两轮检查一次（约 %2 秒）。\n"
            "“同时检查”时按所设的秒数检查。")
            .arg(passSeconds)
            .arg(2 * passSeconds));

    m_timeout = numberBox(QStringLiteral("checkTimeoutBox"), CheckTiming::kMinTimeout,
                          CheckTiming::kMaxTimeout, QStringLiteral(" 秒"));
    m_timeout->setToolTip(QStringLiteral("一次检查最多等待多少秒（5 至 120 秒），"
                                         "超过即记为“超时”。"));

    m_failures = numberBox(QStringLiteral("failuresToAlarmBox"), CheckTiming::kMinStreak,
                           CheckTiming::kMaxStreak, QStringLiteral(" 次"));
    m_failures->setToolTip(QStringLiteral("连续失败达到这个次数时响铃报警，之后每次失败都报警"
                                          "（1 至 10 次）。"));

    m_successes = numberBox(QStringLiteral("successesToRecoverBox"), CheckTiming::kMinStreak,
                            CheckTiming::kMaxStreak, QStringLiteral(" 次"));
    m_successes->setToolTip(QStringLiteral("故障后连续成功达到这个次数才算“恢复正常”"
                                           "（1 至 10 次）。"));

    auto* form = new QFormLayout(box);
    form->addRow(QStringLiteral("检查间隔："), m_interval);
    form->addRow(QStringLiteral("超时时间："), m_timeout);
    form->addRow(QStringLiteral("连续失败几次报警："), m_failures);
    form->addRow(QStringLiteral("连续成功几次恢复："), m_successes);
    // Needs all four boxes to exist. It gives a window whose caller never sets a timing the
    // defaults to show and return.
    setTiming(CheckTiming());
    return box;
}

// An interval of 0 means the pass interval and lies outside the box's range, so it is shown as
// kDefaultInterval; timing() turns that back into 0. With a minimum of 30, 0 is held in the box as
// 29 and read back as 0, while 300 goes through unchanged.
void SiteSettingsWindow::setTiming(const CheckTiming& timing)
{
    const CheckTiming shown = timing.clamped();
    m_interval->setValue(shown.intervalSeconds == 0 ? kDefaultInterval : shown.intervalSeconds);
    m_timeout->setValue(shown.timeoutSeconds);
    m_failures->setValue(shown.failuresToAlarm);
    m_successes->setValue(shown.successesToRecover);
}

CheckTiming SiteSettingsWindow::timing() const
{
    CheckTiming timing;
    timing.intervalSeconds = m_interval->value() == kDefaultInterval ? 0 : m_interval->value();
    timing.timeoutSeconds = m_timeout->value();
    timing.failuresToAlarm = m_failures->value();
    timing.successesToRecover = m_successes->value();
    return timing.clamped();
}

// Works once: a second call returns at once and does not load its arguments. The part goes to the
// top of the column and shares spare height equally with the rules box, as both have stretch 1.
void SiteSettingsWindow::showConditions(const QString& keyword, const SiteConditions& conditions)
{
    if (m_conditions)
        return;
    m_conditions = new SiteConditionsEditor(keyword, conditions);
    m_content->insertWidget(0, m_conditions, 1);
    fitToContent();
}

// Like the other show methods this takes effect once. The box is appended, so its place relative
// to the maintenance and certificate parts follows the order in which the caller adds them.
void SiteSettingsWindow::showRequest(SiteId site, const SiteRequest& request,
                                     const QSet<QString>& keptSecrets)
{
    if (m_request)
        return;
    m_request = new RequestSettingsBox(site, request, keptSecrets);
    // Above the problem line and the buttons.
    m_content->addWidget(m_request);
    fitToContent();
}

// Without a request box this is a default request, not the site's stored one, so a caller should
// use it only after showRequest(). The getters for conditions, inspection, maintenance and the
// certificate path likewise return empty or default values when their part was not added.
SiteRequest SiteSettingsWindow::request() const
{
    return m_request ? m_request->request() : SiteRequest();
}

SiteConditions SiteSettingsWindow::conditions() const
{
    return m_conditions ? m_conditions->conditions() : SiteConditions();
}

// Called after each part is added, since the height follows the column's size hint. The hints
// summed here leave out the button row and the margins; the fixed 160 comes on top of them.
void SiteSettingsWindow::fitToContent()
{
    // As tall as its parts, up to nine tenths of the screen; beyond that they scroll.
    const int wanted =
        m_scroll->widget()->sizeHint().height() + m_problem->sizeHint().height() + 160;
    // Used when no screen can be found at all.
    int room = 900;
    if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        room = screen->availableGeometry().height() * 9 / 10;
    // The width grows to 640 but is not reduced. The height lies between 620 and the room: with
    // 1000 pixels available the room is 900, so a wanted 1200 becomes 900, 700 stays and 500
    // becomes 620. The inner qMax keeps the upper bound from falling below the lower one on a
    // small screen, where 600 available pixels would give only 540.
    resize(qMax(width(), 640), qBound(620, wanted, qMax(620, room)));
}

void SiteSettingsWindow::showInspection(const InspectionSettings& settings)
{
    if (m_inspection)
        return;
    m_inspection = new InspectionEditor(settings);
    // After the site's own checks.
    m_content->insertWidget(m_conditions ? 1 : 0, m_inspection);
    fitToContent();
}

InspectionSettings SiteSettingsWindow::inspection() const
{
    return m_inspection ? m_inspection->settings() : InspectionSettings();
}

void SiteSettingsWindow::showMaintenance(SiteId site, const QList<MaintenanceWindow>& windows)
{
    if (m_maintenance)
        return;
    auto* box = new QGroupBox(QStringLiteral("本网站的维护时段"));
    box->setObjectName(QStringLiteral("maintenanceBox"));
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->addWidget(
        new QLabel(QStringLiteral("维护期间本网站不响铃、不报警；全部网站共用的时段在“邮件报警”"
                                  "和“电话报警”窗口中设置。")));
    // This pointer, not the box around it, marks the part as present: tryAccept() emits
    // maintenanceChosen only when it is set.
    m_maintenance = new MaintenanceEditor(site);
    m_maintenance->setWindows(windows);
    boxLayout->addWidget(m_maintenance);
    // Above the problem line and the buttons.
    m_content->addWidget(box);
    fitToContent();
}

void SiteSettingsWindow::showCaFile(const QString& path)
{
    if (m_caFile)
        return;
    auto* box = new QGroupBox(QStringLiteral("HTTPS 证书（所有网站共用）"));
    box->setObjectName(QStringLiteral("caFileBox"));
    auto* boxLayout = new QVBoxLayout(box);
    auto* help = new QLabel(QStringLiteral(
        "网站的证书由单位内部的证书颁发机构签发时，在这里选择该机构的证书文件"
        "（PEM）；除系统的证书外，检查所有网站时也信任它。留空则只信任系统的证书。"));
    help->setWordWrap(true);
    boxLayout->addWidget(help);
    m_caFile = new CaFileField(QStringLiteral("siteCaFile"), box);
    m_caFile->setPath(path);
    // Read back from the field instead of copied from the argument, so tryAccept() compares two
    // readings of the same field and a path the field presents differently does not count as an
    // edit.
    m_caFileShown = m_caFile->path();
    boxLayout->addWidget(m_caFile);
    // Above the problem line and the buttons.
    m_content->addWidget(box);
    fitToContent();
}

QString SiteSettingsWindow::caFile() const
{
    return m_caFile ? m_caFile->path() : QString();
}

QList<MaintenanceWindow> SiteSettingsWindow::maintenance() const
{
    return m_maintenance ? m_maintenance->windows() : QList<MaintenanceWindow>();
}

// Appends one row with a combo box, a pattern item and a case item. settings() uses both items
// without a null check, so every row must be given them.
void SiteSettingsWindow::addRule(const IgnoreRule& rule)
{
    const int row = m_rules->rowCount();
    m_rules->insertRow(row);
    auto* kind = new QComboBox;
    // The order is fixed: index 0 is lines and index 1 a page part, which the selection below and
    // showKind rely on. settings() reads the stored kind value instead of the index.
    kind->addItem(QStringLiteral("包含文字或正则表达式"), int(IgnoreRule::Kind::Lines));
    kind->addItem(QStringLiteral("页面部分"), int(IgnoreRule::Kind::Part));
    kind->setCurrentIndex(rule.kind == IgnoreRule::Kind::Part ? 1 : 0);
    kind->setToolTip(kindText(rule));
    m_rules->setCellWidget(row, ColKind, kind);
    m_rules->setItem(row, ColPattern, new QTableWidgetItem(rule.pattern));
    auto* caseItem = new QTableWidgetItem;
    caseItem->setCheckState(rule.caseInsensitive ? Qt::Checked : Qt::Unchecked);
    m_rules->setItem(row, ColCase, caseItem);
    // A selector has no case to ignore: its box is greyed while the row is one.
    const auto showKind = [caseItem](int index) {
        const bool lines = index == 0;
        // Leaving out the editable flag keeps the cell from taking text. Only the flags change, so
        // a tick survives switching the row to a page part and back.
        caseItem->setFlags(lines
                               ? Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable
                               : Qt::ItemIsSelectable);
    };
    // Called by hand because the index was set before the signal was connected, so a page part
    // loaded from the settings would otherwise start with its box enabled.
    showKind(kind->currentIndex());
    connect(kind, &QComboBox::currentIndexChanged, m_rules, showKind);
}

// Builds the settings anew from the widgets at each call, with rules in table order. It does not
// validate them; that is left to firstProblem().
TamperSettings SiteSettingsWindow::settings() const
{
    TamperSettings settings;
    for (int row = 0; row < m_rules->rowCount(); ++row) {
        const auto* kind = qobject_cast<const QComboBox*>(m_rules->cellWidget(row, ColKind));
        IgnoreRule rule;
        // A row whose combo box cannot be found counts as a line rule.
        rule.kind = kind && kind->currentData().toInt() == int(IgnoreRule::Kind::Part)
                        ? IgnoreRule::Kind::Part
                        : IgnoreRule::Kind::Lines;
        // Spaces around the pattern are not kept: "  .ad " becomes ".ad", and a row of blanks
        // becomes empty and is skipped below.
        rule.pattern = m_rules->item(row, ColPattern)->text().trimmed();
        // The tick may still be set on a greyed box, so the kind is checked too and a page part is
        // always returned without the option.
        rule.caseInsensitive = rule.kind == IgnoreRule::Kind::Lines &&
                               m_rules->item(row, ColCase)->checkState() == Qt::Checked;
        // A row left empty is no rule.
        if (!rule.pattern.isEmpty())
            settings.ignoreRules.append(rule);
    }
    settings.sensitivity = m_suspiciousOnly->isChecked()
                               ? TamperSettings::Sensitivity::SuspiciousOnly
                               : TamperSettings::Sensitivity::AnyChange;
    settings.searchEngineViews = m_searchEngineViews->isChecked();
    return settings;
}

// Checks the rules as settings() returns them, so trimmed patterns are tested and blank rows
// cannot fail. It stops at the first bad rule, which the message quotes by its pattern.
QString SiteSettingsWindow::firstProblem() const
{
    const QList<IgnoreRule> rules = settings().ignoreRules;
    for (const IgnoreRule& rule : rules) {
        if (const Result<void> valid = rule.validate(); !valid)
            return QStringLiteral("规则“%1”无效：%2").arg(rule.pattern, reason(valid.error()));
    }
    return {};
}

void SiteSettingsWindow::removeSelectedRules()
{
    QList<int> rows;
    for (const QModelIndex& index : m_rules->selectionModel()->selectedRows())
        rows.append(index.row());
    // Removed from the bottom up because each removal shifts the rows below it. With rows 1 and 3
    // selected, taking 1 first would move row 3 to 2 and the second removal would hit the wrong
    // rule.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    for (const int row : rows)
        m_rules->removeRow(row);
}

// Each check runs only while no earlier one has failed, so the operator sees one problem at a
// time, rules first and the certificate file last. The timing needs no check because its boxes
// limit what can be entered.
void SiteSettingsWindow::tryAccept()
{
    QString problem = firstProblem();
    if (problem.isEmpty() && m_conditions)
        problem = m_conditions->problem();
    if (problem.isEmpty() && m_inspection)
        problem = m_inspection->problem();
    if (problem.isEmpty() && m_request)
        problem = m_request->problem();
    if (problem.isEmpty() && m_caFile)
        problem = m_caFile->problem();
    // Set even when there is no problem, which clears the message of an earlier refused attempt.
    m_problem->setText(problem);
    if (!problem.isEmpty())
        return;
    // The signals go out before accept(), so a directly connected slot can still read timing(),
    // conditions() and request() from the open window. By now the added parts have passed their
    // checks, which conditions() depends on for a meaningful result.
    emit settingsChosen(settings());
    if (m_maintenance)
        emit maintenanceChosen(m_maintenance->windows());
    // An untouched path is not reported, as it is shared by all sites and would otherwise be
    // announced each time a single site's settings are confirmed.
    if (m_caFile && m_caFile->path() != m_caFileShown)
        emit caFileChosen(m_caFile->path());
    accept();
}
