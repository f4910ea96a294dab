/*
 * Lets the operator choose between sequential and parallel checks and, once showProxy has been
 * called, the program's proxy. The constructor fills the boxes from the session, and chosen()
 * reads them back. On OK, apply() checks the proxy first, so a refused one leaves everything
 * unchanged, then hands the proxy to the secrets, the mode to the session and last the mode to the
 * settings file. The session, and the secrets if given, are kept as plain pointers and must
 * outlive the window.
 */
#include "dialogs/MonitorSettingsWindow.h"

#include "MessageBox.h"
#include "OsErrorText.h"
#include "RequestSecrets.h"
#include "dialogs/ProgramProxyBox.h"
#include "monitor/CheckModeFile.h"
#include "monitor/MonitorSession.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

MonitorSettingsWindow::MonitorSettingsWindow(MonitorSession* session, QString iniPath,
                                             QWidget* parent)
    : QDialog(parent), m_session(session), m_iniPath(std::move(iniPath))
{
    setObjectName(QStringLiteral("MonitorSettingsWindow"));
    setWindowTitle(QStringLiteral("检查设置"));

    m_mode = new QComboBox;
    m_mode->setObjectName(QStringLiteral("checkModeBox"));
    // The mode travels as item data, but the constructor selects it by position, 0 for sequential
    // and 1 for parallel, so the order of these two items matters.
    m_mode->addItem(QStringLiteral("依次检查"), int(CheckMode::Sequential));
    m_mode->addItem(QStringLiteral("同时检查"), int(CheckMode::Parallel));
    m_mode->setToolTip(QStringLiteral(
        "依次检查：按列表顺序一个接一个地检查，每次检查后停 0.888 秒，"
        "每 65.5 秒开始一轮；网站多时一轮可能超过 65.5 秒。\n"
        "同时检查：同时检查多个网站，每个网站按自己的检查间隔检查；"
        "同一台服务器（主机和端口）一次只检查一个网站，两次请求至少相隔 0.888 秒。"));

    m_parallel = new QSpinBox;
    m_parallel->setObjectName(QStringLiteral("parallelChecksBox"));
    m_parallel->setRange(CheckModeSettings::kMinParallelChecks,
                         CheckModeSettings::kMaxParallelChecks);
    m_parallel->setSuffix(QStringLiteral(" 个"));
    m_parallel->setToolTip(QStringLiteral("“同时检查”时最多同时进行的检查数（2 至 64，默认 16）"));

    auto* help = new QLabel(
        QStringLiteral("网站较多（几十个以上）时建议选“同时检查”，故障能更快被发现。\n"
                       "确定后立即生效：正在监测时，从下一次到期的检查起按新的方式检查。"));
    help->setObjectName(QStringLiteral("checkModeHelp"));
    help->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("okButton"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelButton"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("检查方式："), m_mode);
    form->addRow(QStringLiteral("同时检查数："), m_parallel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(help);
    // The stretch, the problem line and the buttons must remain the last three items, since
    // showProxy counts back over them to find its place.
    layout->addStretch();
    m_problem = new QLabel;
    m_problem->setObjectName(QStringLiteral("problemLabel"));
    m_problem->setStyleSheet(QStringLiteral("color: #c00000"));
    m_problem->setWordWrap(true);
    layout->addWidget(m_problem);
    layout->addWidget(buttons);

    const CheckModeSettings current = session->checkMode();
    m_mode->setCurrentIndex(current.mode == CheckMode::Parallel ? 1 : 0);
    m_parallel->setValue(current.parallelChecks);
    // The count matters only in parallel mode. Disabling the box keeps its number, so switching
    // modes back and forth loses nothing.
    const auto showMode = [this] {
        m_parallel->setEnabled(m_mode->currentData().toInt() == int(CheckMode::Parallel));
    };
    // Called once by hand, because the connection is made only after the boxes were filled.
    showMode();
    connect(m_mode, &QComboBox::currentIndexChanged, this, showMode);
    connect(buttons, &QDialogButtonBox::accepted, this, &MonitorSettingsWindow::apply);
    connect(buttons, &QDialogButtonBox::rejected, this, &MonitorSettingsWindow::reject);
}

// The number of parallel checks is returned in sequential mode too, so that it is kept for a later
// switch.
CheckModeSettings MonitorSettingsWindow::chosen() const
{
    CheckModeSettings settings;
    settings.mode = m_mode->currentData().toInt() == int(CheckMode::Parallel)
                        ? CheckMode::Parallel
                        : CheckMode::Sequential;
    settings.parallelChecks = m_parallel->value();
    return settings;
}

// A second call does nothing and keeps the first `secrets`, which must not be null.
void MonitorSettingsWindow::showProxy(RequestSecrets* secrets)
{
    if (m_proxy)
        return;
    m_secrets = secrets;
    m_proxy = new ProgramProxyBox(secrets->programProxy(), secrets->programPasswordKept());
    // Above the stretch, the problem line and the buttons.
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    // With the form, help, stretch, problem line and buttons the count is 5, so the box goes in at
    // 5 - 3 = 2, right after the help text.
    layout->insertWidget(layout->count() - 3, m_proxy);
    // Only grows the window when the new box needs the height, and leaves the width alone.
    resize(width(), qMax(height(), sizeHint().height()));
}

void MonitorSettingsWindow::apply()
{
    if (m_proxy) {
        const QString problem = m_proxy->problem();
        // Set even when there is no problem, which wipes the message of an earlier try.
        m_problem->setText(problem);
        if (!problem.isEmpty())
            return;
        // An unchanged proxy is not saved again. A typed password forces the save on its own, as
        // an empty one stands for the password already kept. The callback captures nothing of the
        // window, so it may run after the window has closed.
        if (m_proxy->proxy() != m_secrets->programProxy() || !m_proxy->proxy().password.isEmpty())
            m_secrets->saveProgramProxy(m_proxy->proxy(), [](const QString& error) {
                if (!error.isEmpty())
                    MessageBox::show(error);
            });
    }
    const CheckModeSettings settings = chosen();
    // The run takes the choice even when the file cannot keep it.
    m_session->setCheckMode(settings);
    // A failed write is reported but does not stop accept(), as the session already runs with the
    // new mode.
    const Result<void> written = CheckModeFile::write(m_iniPath, settings);
    if (!written.ok())
        MessageBox::show(
            QStringLiteral("无法保存设置文件 %1，检查方式只在本次运行中有效：%2")
                .arg(QFileInfo(m_iniPath).fileName(),
                     OsErrorText::describe(written.error().kind, written.error().text)));
    accept();
}
