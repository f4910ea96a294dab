/*
 * Puts a search box and a status list in a window and hands each change straight to the filter
 * model. The model is set first and shownChanged() is emitted after, so listeners find the new
 * filter in force. The same signal follows when the model's rows come, go, are reset or change
 * their order. Each entry of the list carries its Status as item data, so entries can be left out
 * without shifting the meaning of the others.
 */
#include "SiteFilterBar.h"

#include "ControlPalette.h"
#include "SiteFilterModel.h"
#include "UiFont.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

namespace {
struct StatusChoice
{
    const char* text;
    SiteFilterModel::Status status;
};

const StatusChoice kChoices[] = {
    {"全部", SiteFilterModel::Status::All},        {"故障", SiteFilterModel::Status::Failing},
    {"有木马", SiteFilterModel::Status::Tampered}, {"响应慢", SiteFilterModel::Status::Slow},
    {"未勾选", SiteFilterModel::Status::Unticked},
};

// The width of the status choice in its row, in pixels at 96 dpi.
constexpr int kStatusWidth = 110;
constexpr int kGap = 4;
} // namespace

SiteFilterBar::SiteFilterBar(SiteFilterModel* model, QWidget* window)
    : QObject(window), m_model(model), m_text(new QLineEdit(window)),
      m_status(new QComboBox(window))
{
    m_text->setObjectName(QStringLiteral("filterBox"));
    m_text->setFont(UiFont::songTi(9));
    m_text->setPalette(ControlPalette::system());
    m_text->setPlaceholderText(QStringLiteral("筛选：名称、网址、关键字或分组（Ctrl+F）"));
    // No clear button: its picture is a PNG file, and the first PNG read loads every
    // image-format plugin (see ProgramStyle). Esc clears instead.
    m_text->setToolTip(QStringLiteral("只显示名称、网址、关键字或分组含有这些字的网站；Esc 清除"));
    auto* clear = new QAction(m_text);
    clear->setObjectName(QStringLiteral("filterClear"));
    clear->setShortcut(QKeySequence(Qt::Key_Escape));
    // Esc acts only while the text box has the focus; elsewhere in the window the key keeps its
    // other uses.
    clear->setShortcutContext(Qt::WidgetShortcut);
    // Clearing changes the text, so textChanged below empties the model's filter too.
    connect(clear, &QAction::triggered, m_text, &QLineEdit::clear);
    m_text->addAction(clear);
    connect(m_text, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Emitted even if no row came or went, since a text that matches all rows still turns the
        // filter on.
        m_model->setText(text);
        emit shownChanged();
    });

    m_status->setObjectName(QStringLiteral("filterStatusBox"));
    m_status->setFont(UiFont::songTi(9));
    m_status->setPalette(ControlPalette::system());
    m_status->setToolTip(QStringLiteral("只显示这种状态的网站"));
    // Filled before the connection is made.
    refreshChoices();
    connect(m_status, &QComboBox::currentIndexChanged, this, [this] {
        m_model->setStatus(SiteFilterModel::Status(m_status->currentData().toInt()));
        emit shownChanged();
    });

    // These two signals have the same signature, so one loop can connect both; the two below
    // differ from them and from each other.
    for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_model, signal, this, &SiteFilterBar::shownChanged);
    connect(m_model, &QAbstractItemModel::modelReset, this, &SiteFilterBar::shownChanged);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, &SiteFilterBar::shownChanged);
}

void SiteFilterBar::refreshChoices()
{
    // clear() and addItem() change the current index; without the blocker the handler would run
    // and overwrite the chosen status in the model.
    const QSignalBlocker quiet(m_status);
    // On the first call the list is empty, and its missing data reads as 0.
    const int chosen = m_status->currentData().toInt();
    m_status->clear();
    for (const StatusChoice& choice : kChoices) {
        if (choice.status == SiteFilterModel::Status::Slow && !m_model->hasSlowTest())
            continue;
        m_status->addItem(QString::fromUtf8(choice.text), int(choice.status));
    }
    // -1 when the chosen entry is no longer offered. The first entry, "全部", is then selected, and
    // the model has to be told directly because the signals are blocked.
    const int kept = m_status->findData(chosen);
    m_status->setCurrentIndex(kept < 0 ? 0 : kept);
    if (kept < 0)
        m_model->setStatus(SiteFilterModel::Status::All);
}

void SiteFilterBar::focusText()
{
    m_text->setFocus(Qt::ShortcutFocusReason);
    m_text->selectAll();
}

void SiteFilterBar::layout(const QRect& row)
{
    const int statusWidth = kStatusWidth * m_text->logicalDpiX() / 96;
    // QRect::right() is x + width - 1, hence the + 1. In a row 600 wide from 0 at 96 dpi, the list
    // takes 490 to 599 and the text box 486 pixels from 0; at 144 dpi the list is 165 wide.
    m_status->setGeometry(row.right() + 1 - statusWidth, row.y(), statusWidth, row.height());
    m_text->setGeometry(row.x(), row.y(), qMax(0, row.width() - statusWidth - kGap), row.height());
}
