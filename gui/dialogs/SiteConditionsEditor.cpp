/*
 * Edits the conditions a site's check must meet: a table of page conditions, the accepted status
 * codes and the limits for slow answers. Row 0 of the table is the site's keyword, shown but not
 * part of the result; addCondition() appends the real conditions below it, and rows() and
 * removeSelected() both leave row 0 out. The widgets hold all the state. conditions() always
 * yields a usable value, putting a default in place of status codes it cannot parse, so problem()
 * has to be asked whether the input is valid.
 */
#include "dialogs/SiteConditionsEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Used directly as column indexes of m_table, so the order must match the labels set in the
// constructor.
enum Column
{
    ColKind,
    ColText,
    ColCase,
};

using Kind = PageCondition::Kind;

// The kinds in the order of the combo box, with their names.
const std::pair<Kind, const char16_t*> kKinds[] = {
    {Kind::Contains, u"包含"},
    {Kind::Excludes, u"不包含"},
    {Kind::Matches, u"匹配"},
    {Kind::NoListWord, u"不包含博彩等违规词"},
};

// The name from kKinds, or an empty string for a kind that is not in that table. A new kind needs
// an entry there to appear in the combo box as well.
QString kindName(Kind kind)
{
    for (const auto& [k, name] : kKinds)
        if (k == kind)
            return QString::fromUtf16(name);
    return {};
}

// Explains why a condition failed to validate. Kinds of error without a sentence of their own fall
// through to the error's own text.
QString reason(const PageCondition& condition, const Error& error)
{
    switch (error.kind) {
    case ErrorKind::Empty:
        return QStringLiteral("“%1”的内容为空").arg(kindName(condition.kind));
    case ErrorKind::BadForm:
        return QStringLiteral("“匹配”的内容要写成 /正则表达式/，如 /备案号：\\S+/");
    case ErrorKind::BadExpression:
        return QStringLiteral("正则表达式有误：%1").arg(error.text);
    default:
        break;
    }
    return error.text;
}

} // namespace

SiteConditionsEditor::SiteConditionsEditor(const QString& keyword, const SiteConditions& conditions,
                                           QWidget* parent)
    : QGroupBox(QStringLiteral("检查条件"), parent)
{
    setObjectName(QStringLiteral("conditionsBox"));
    m_table = new QTableWidget(0, 3);
    m_table->setObjectName(QStringLiteral("conditionsTable"));
    m_table->setHorizontalHeaderLabels(
        {QStringLiteral("条件"), QStringLiteral("内容"), QStringLiteral("区分大小写")});
    m_table->horizontalHeader()->setSectionResizeMode(ColText, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(ColKind, QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(ColCase, QHeaderView::ResizeToContents);
    // Room for the column titles, the keyword row and three conditions, plus the frame.
    m_table->setMinimumHeight(m_table->horizontalHeader()->sizeHint().height() +
                              4 * m_table->verticalHeader()->defaultSectionSize() +
                              2 * m_table->frameWidth());
    m_table->verticalHeader()->hide();
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);

    // The keyword of web.ini: the first "包含", changed with the site's
    // name and address, never here.
    m_table->insertRow(0);
    // A plain item in place of the combo box that the other rows have. With ItemIsEnabled alone it
    // can be neither edited nor selected.
    auto* keywordKind = new QTableWidgetItem(kindName(Kind::Contains));
    keywordKind->setFlags(Qt::ItemIsEnabled);
    m_table->setItem(0, ColKind, keywordKind);
    auto* keywordText = new QTableWidgetItem(
        keyword.isEmpty() ? QStringLiteral("（未设关键词：页面有内容即可）") : keyword);
    keywordText->setFlags(Qt::ItemIsEnabled);
    keywordText->setToolTip(QStringLiteral("网站的关键词，在“修改”中更改"));
    m_table->setItem(0, ColText, keywordText);
    auto* keywordCase = new QTableWidgetItem;
    keywordCase->setCheckState(Qt::Checked);
    // Not even enabled, so the tick appears greyed and cannot be changed.
    keywordCase->setFlags(Qt::NoItemFlags);
    m_table->setItem(0, ColCase, keywordCase);
    for (const PageCondition& condition : conditions.conditions)
        addCondition(condition);

    auto* add = new QPushButton(QStringLiteral("添加条件"));
    add->setObjectName(QStringLiteral("addConditionButton"));
    auto* remove = new QPushButton(QStringLiteral("删除条件"));
    remove->setObjectName(QStringLiteral("removeConditionButton"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch();
    auto* help =
        new QLabel(QStringLiteral("每个条件都在页面源代码和页面显示的文字中查找，全部满足才算正常。"
                                  "例如：不包含“网站维护中”，包含“备案号”，匹配 /ICP备\\d+号/。"));
    help->setObjectName(QStringLiteral("conditionsHelp"));
    help->setWordWrap(true);

    m_statusCodes = new QLineEdit(conditions.statusCodes.text());
    m_statusCodes->setObjectName(QStringLiteral("statusCodesBox"));
    m_statusCodes->setPlaceholderText(QString::fromLatin1(StatusCodes::kDefault));
    m_statusCodes->setToolTip(
        QStringLiteral("算作正常的 HTTP 状态码，用逗号分隔，可写范围。默认 200-399；"
                       "需要登录的页面可写 200-399,401。"));

    m_slowAfter = new QSpinBox;
    m_slowAfter->setObjectName(QStringLiteral("slowAfterBox"));
    // The range must come before setValue(): a spin box starts with 0 to 99, so a limit of 3000
    // set first would be cut to 99.
    m_slowAfter->setRange(0, SiteConditions::kMaxSlowAfterMs);
    m_slowAfter->setSingleStep(100);
    m_slowAfter->setSuffix(QStringLiteral(" 毫秒"));
    // Qt shows this text in place of the number at the minimum, here 0.
    m_slowAfter->setSpecialValueText(QStringLiteral("不检查"));
    m_slowAfter->setGroupSeparatorShown(true);
    m_slowAfter->setValue(conditions.slowAfterMs);
    m_slowAfter->setToolTip(QStringLiteral(
        "整个页面取回用时（端口检查为连接用时）超过这个时间即为“响应慢”；0 为不检查。"));

    m_slowChecks = new QSpinBox;
    m_slowChecks->setObjectName(QStringLiteral("slowChecksToAlertBox"));
    m_slowChecks->setRange(1, SiteConditions::kMaxSlowChecks);
    m_slowChecks->setSuffix(QStringLiteral(" 次"));
    m_slowChecks->setValue(conditions.slowChecksToAlert);
    m_slowChecks->setToolTip(QStringLiteral("连续这么多次响应慢时发送“响应慢”报警，"
                                            "之后第一次不慢时发送“恢复正常”。"));

    m_slowIsFailure = new QCheckBox(QStringLiteral("响应慢算作故障"));
    m_slowIsFailure->setObjectName(QStringLiteral("slowIsFailureBox"));
    m_slowIsFailure->setChecked(conditions.slowIsFailure);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("接受的状态码："), m_statusCodes);
    form->addRow(QStringLiteral("响应慢的界限："), m_slowAfter);
    form->addRow(QStringLiteral("连续慢几次报警："), m_slowChecks);
    form->addRow(QString(), m_slowIsFailure);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_table);
    layout->addLayout(buttons);
    layout->addWidget(help);
    layout->addLayout(form);

    connect(add, &QPushButton::clicked, this, [this] {
        // A new row starts as "不包含" with no text, and its text cell is opened at once. If nothing
        // is typed, rows() drops the row again.
        addCondition(PageCondition::excludes(QString()));
        m_table->editItem(m_table->item(m_table->rowCount() - 1, ColText));
    });
    connect(remove, &QPushButton::clicked, this, &SiteConditionsEditor::removeSelected);
}

// Appends a row whose kind is a combo box with the Kind as item data; rows() reads it back from
// there. The text and case cells are items whose flags follow the chosen kind.
void SiteConditionsEditor::addCondition(const PageCondition& condition)
{
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    auto* kind = new QComboBox;
    for (const auto& [k, name] : kKinds)
        kind->addItem(QString::fromUtf16(name), int(k));
    kind->setCurrentIndex(kind->findData(int(condition.kind)));
    m_table->setCellWidget(row, ColKind, kind);
    auto* text = new QTableWidgetItem(condition.text);
    m_table->setItem(row, ColText, text);
    auto* caseItem = new QTableWidgetItem;
    caseItem->setCheckState(condition.matchCase ? Qt::Checked : Qt::Unchecked);
    m_table->setItem(row, ColCase, caseItem);
    // The word list has no text of its own and is read without letter case.
    const auto showKind = [kind, text, caseItem](int) {
        // Read from the combo box, not from the signal's argument, which is an index. Only flags
        // and tooltip change: text typed before a switch to the word list stays in the cell and
        // can be edited again after switching back.
        const bool list = Kind(kind->currentData().toInt()) == Kind::NoListWord;
        const Qt::ItemFlags editable = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        text->setFlags(list ? Qt::ItemIsSelectable : editable | Qt::ItemIsEditable);
        caseItem->setFlags(list ? Qt::ItemIsSelectable : editable | Qt::ItemIsUserCheckable);
        text->setToolTip(list ? QStringLiteral("程序自带的违规词表，加上数据文件夹中 "
                                               "tamper-words.txt 里自己的词")
                              : QString());
    };
    // The combo box got its kind before the connection exists, so the first state is set by a
    // direct call.
    showKind(kind->currentIndex());
    connect(kind, &QComboBox::currentIndexChanged, m_table, showKind);
}

void SiteConditionsEditor::removeSelected()
{
    QList<int> rows;
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
        if (index.row() > 0) // the keyword stays
            rows.append(index.row());
    // Highest row first, as each removal moves the later rows up. With 2 and 3 selected, removing
    // 2 first would make the old 3 row 2, and removing 3 would then take the old row 4.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    for (const int row : rows)
        m_table->removeRow(row);
}

// The conditions as typed, in table order and not validated; conditions() and problem() both build
// on this list, so they see the same rows.
QList<PageCondition> SiteConditionsEditor::rows() const
{
    QList<PageCondition> list;
    // Starts at 1 to skip the keyword row, which has no combo box and whose text may be just a
    // notice that no keyword is set.
    for (int row = 1; row < m_table->rowCount(); ++row) {
        const auto* kind = qobject_cast<const QComboBox*>(m_table->cellWidget(row, ColKind));
        PageCondition condition;
        condition.kind = kind ? Kind(kind->currentData().toInt()) : Kind::Contains;
        // Taken before the text is looked at: the word list needs none, and the check for empty
        // text below would otherwise drop it. Text left over from another kind is ignored.
        if (condition.kind == Kind::NoListWord) {
            list.append(PageCondition::noListWord());
            continue;
        }
        condition.text = m_table->item(row, ColText)->text().trimmed();
        condition.matchCase = m_table->item(row, ColCase)->checkState() == Qt::Checked;
        // A row left empty is no condition.
        if (!condition.text.isEmpty())
            list.append(condition);
    }
    return list;
}

SiteConditions SiteConditionsEditor::conditions() const
{
    SiteConditions c;
    c.conditions = rows();
    // If parsing fails, c keeps the status codes of a fresh SiteConditions and no error is
    // returned; problem() parses the same text and reports it.
    if (const Result<StatusCodes> codes = StatusCodes::parse(m_statusCodes->text()))
        c.statusCodes = *codes;
    c.slowAfterMs = m_slowAfter->value();
    c.slowChecksToAlert = m_slowChecks->value();
    c.slowIsFailure = m_slowIsFailure->isChecked();
    // Passed through clamped() although the spin boxes already limit the two numbers typed here.
    return c.clamped();
}

// Returns the first problem as a sentence, or an empty string. Conditions are checked from top to
// bottom, then the status codes, so a bad code is reported only once all conditions are valid.
QString SiteConditionsEditor::problem() const
{
    for (const PageCondition& condition : rows()) {
        // All three parts go into one arg() call, so a "%3" within a condition's text stays as
        // typed and is not replaced by the reason.
        if (const Result<void> valid = condition.validate(); !valid)
            return QStringLiteral("条件“%1 %2”无效：%3")
                .arg(kindName(condition.kind), condition.text, reason(condition, valid.error()));
    }
    const Result<StatusCodes> codes = StatusCodes::parse(m_statusCodes->text());
    if (!codes) {
        // An empty box gets its own sentence, as there is no faulty part to quote; otherwise the
        // error's text is quoted as the part that could not be read.
        if (codes.error().kind == ErrorKind::Empty)
            return QStringLiteral("接受的状态码不能为空（默认为 200-399）");
        return QStringLiteral("接受的状态码有误：“%1”不是 100 至 999 之间的状态码或范围，"
                              "应写成如 200-399,401")
            .arg(codes.error().text);
    }
    return {};
}
