/*
 * Builds the group box that edits one site's SiteRequest and turns its widgets back into such a
 * request. The constructor fills the widgets, adds a table row for each header and connects the
 * combo boxes last, so it calls showMethod() and showProxy() once itself. From then on the widgets
 * hold the state: request() reads them afresh at each call, and problem() checks what request()
 * returns. The method and proxy boxes carry enum values as item data, and the code goes by that
 * data, not by index or label.
 */
#include "dialogs/RequestSettingsBox.h"

#include "dialogs/ProxyFields.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Used directly as column indexes of m_headers, so the order must match the labels and the column
// count of 3 set in the constructor.
enum Column
{
    ColName,
    ColValue,
    ColSecret,
};

// The proxy box's entries, in order.
enum ProxyEntry
{
    // Stored as item data in m_proxyUse. request() handles this entry in its default case, which
    // leaves proxyUse as a fresh SiteRequest has it.
    ProgramProxy,
    NoProxy,
    OwnHttp,
    OwnSocks5,
};

// Shown as a placeholder, which is not part of a line box's text: request() still reads such a box
// as empty.
const char16_t* const kKept = u"已保存在密钥库中，留空则不更改";

} // namespace

// The site and the key set are copied because addHeader() needs both to work out a row's key in
// the secret store, also after construction.
RequestSettingsBox::RequestSettingsBox(SiteId site, const SiteRequest& request,
                                       const QSet<QString>& keptSecrets, QWidget* parent)
    : QGroupBox(QStringLiteral("请求"), parent), m_site(site), m_keptSecrets(keptSecrets)
{
    setObjectName(QStringLiteral("requestBox"));

    m_method = new QComboBox;
    m_method->setObjectName(QStringLiteral("methodBox"));
    m_method->addItem(QStringLiteral("GET（默认）"), int(HttpMethod::Get));
    m_method->addItem(QStringLiteral("HEAD（只看状态码，不取网页）"), int(HttpMethod::Head));
    m_method->addItem(QStringLiteral("POST（带请求内容）"), int(HttpMethod::Post));
    m_method->setCurrentIndex(m_method->findData(int(request.method)));

    m_contentType = new QComboBox;
    m_contentType->setObjectName(QStringLiteral("contentTypeBox"));
    // Editable, so that a type outside the four suggestions can be typed, and a stored one that is
    // not among them can be shown.
    m_contentType->setEditable(true);
    m_contentType->addItems({QStringLiteral("application/x-www-form-urlencoded"),
                             QStringLiteral("application/json"), QStringLiteral("text/plain"),
                             QStringLiteral("application/xml")});
    // A request without a type shows the form type. As request() reads the box, a POST loaded with
    // an empty type comes back with application/x-www-form-urlencoded.
    m_contentType->setCurrentText(request.contentType.isEmpty()
                                      ? QStringLiteral("application/x-www-form-urlencoded")
                                      : request.contentType);
    m_body = new QPlainTextEdit(request.body);
    m_body->setObjectName(QStringLiteral("requestBodyBox"));
    m_body->setPlaceholderText(QStringLiteral("如 user=jiance&type=1 或 {\"probe\": 1}"));
    m_body->setMaximumHeight(m_body->fontMetrics().lineSpacing() * 4 + 12);
    m_body->setTabChangesFocus(true);

    m_headers = new QTableWidget(0, 3);
    m_headers->setObjectName(QStringLiteral("headersTable"));
    m_headers->setHorizontalHeaderLabels(
        {QStringLiteral("名称"), QStringLiteral("值"), QStringLiteral("机密")});
    m_headers->horizontalHeader()->setSectionResizeMode(ColName, QHeaderView::ResizeToContents);
    m_headers->horizontalHeader()->setSectionResizeMode(ColValue, QHeaderView::Stretch);
    m_headers->horizontalHeader()->setSectionResizeMode(ColSecret, QHeaderView::ResizeToContents);
    m_headers->verticalHeader()->hide();
    m_headers->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Room for the column titles, three rows and the frame above and below; further rows scroll.
    m_headers->setMinimumHeight(m_headers->horizontalHeader()->sizeHint().height() +
                                3 * m_headers->verticalHeader()->defaultSectionSize() +
                                2 * m_headers->frameWidth());
    m_headers->setToolTip(
        QStringLiteral("每次检查都带上的请求头。勾选“机密”的值（如 Authorization、Cookie、"
                       "X-Api-Key）保存在系统密钥库中，不写入 sites.json，也只发给本网站地址所在的"
                       "服务器，不随重定向发到别的服务器。"));
    auto* add = new QPushButton(QStringLiteral("添加请求头"));
    add->setObjectName(QStringLiteral("addHeaderButton"));
    auto* remove = new QPushButton(QStringLiteral("删除请求头"));
    remove->setObjectName(QStringLiteral("removeHeaderButton"));
    auto* headerButtons = new QHBoxLayout;
    headerButtons->addWidget(add);
    headerButtons->addWidget(remove);
    headerButtons->addStretch();

    m_followRedirects = new QCheckBox(QStringLiteral("跟随重定向（最多 10 次）"));
    m_followRedirects->setObjectName(QStringLiteral("followRedirectsBox"));
    m_followRedirects->setToolTip(QStringLiteral(
        "不跟随时，网站的第一个回应就是检查结果：3xx 重定向按“接受的状态码”判断，不查找关键字。"));
    m_followRedirects->setChecked(request.followRedirects);

    m_proxyUse = new QComboBox;
    m_proxyUse->setObjectName(QStringLiteral("siteProxyBox"));
    m_proxyUse->addItem(QStringLiteral("使用“检查设置”中的代理"), ProgramProxy);
    m_proxyUse->addItem(QStringLiteral("不使用代理"), NoProxy);
    m_proxyUse->addItem(QStringLiteral("本网站自己的 HTTP 代理"), OwnHttp);
    m_proxyUse->addItem(QStringLiteral("本网站自己的 SOCKS5 代理"), OwnSocks5);
    // An own proxy takes two entries here but one ProxyUse value, so its kind picks the entry: Own
    // with Socks5 gives OwnSocks5, Own with any other kind OwnHttp.
    int entry = ProgramProxy;
    if (request.proxyUse == SiteRequest::ProxyUse::None)
        entry = NoProxy;
    else if (request.proxyUse == SiteRequest::ProxyUse::Own)
        entry = request.ownProxy.kind == ProxyChoice::Kind::Socks5 ? OwnSocks5 : OwnHttp;
    m_proxyUse->setCurrentIndex(m_proxyUse->findData(entry));
    m_proxy = new ProxyFields(QStringLiteral("siteProxy"));
    // The own proxy is filled in whichever entry is chosen, along with whether its secret is
    // already stored. showProxy() then decides if the fields can be used.
    m_proxy->setProxy(request.ownProxy, keptSecrets.contains(SiteRequest::proxySecretKey(site)));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("请求方式："), m_method);
    form->addRow(QStringLiteral("内容类型："), m_contentType);
    form->addRow(QStringLiteral("请求内容："), m_body);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(new QLabel(QStringLiteral("请求头：")));
    layout->addWidget(m_headers);
    layout->addLayout(headerButtons);
    layout->addWidget(m_followRedirects);
    auto* proxyForm = new QFormLayout;
    proxyForm->addRow(QStringLiteral("代理："), m_proxyUse);
    layout->addLayout(proxyForm);
    layout->addWidget(m_proxy);

    for (const SiteRequest::Header& header : request.headers)
        addHeader(header);
    // The current entries were set before the signals are connected, so the enabled states must be
    // brought in line by hand.
    showMethod();
    showProxy();
    connect(m_method, &QComboBox::currentIndexChanged, this, &RequestSettingsBox::showMethod);
    connect(m_proxyUse, &QComboBox::currentIndexChanged, this, &RequestSettingsBox::showProxy);
    connect(add, &QPushButton::clicked, this, [this] {
        // addHeader() appends, so the new row is the last one; its name cell is opened for typing
        // at once.
        addHeader({});
        m_headers->setCurrentCell(m_headers->rowCount() - 1, ColName);
        m_headers->editItem(m_headers->item(m_headers->rowCount() - 1, ColName));
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        QList<int> rows;
        for (const QModelIndex& index : m_headers->selectionModel()->selectedRows())
            rows.append(index.row());
        // Highest row first, because each removal moves the rows below it up. With rows 1 and 3
        // selected, removing 1 first would turn row 3 into row 2, and removing 3 would then hit
        // the wrong header or none.
        std::sort(rows.begin(), rows.end(), std::greater<>());
        for (const int row : rows)
            m_headers->removeRow(row);
    });
}

// Appends one row: items for the name and the tick, a line box for the value. An empty header
// gives an empty, unticked row unless secretByName() accepts the empty name.
void RequestSettingsBox::addHeader(const SiteRequest::Header& header)
{
    const int row = m_headers->rowCount();
    m_headers->insertRow(row);
    auto* name = new QTableWidgetItem(header.name);
    m_headers->setItem(row, ColName, name);
    // A line box, so that a secret is typed unseen.
    auto* value = new QLineEdit(header.secret ? QString() : header.value);
    value->setFrame(false);
    m_headers->setCellWidget(row, ColValue, value);
    auto* secret = new QTableWidgetItem;
    m_headers->setItem(row, ColSecret, secret);
    // Needs the header's name as loaded, since the key is made from site and name. A header that
    // is not marked secret never counts as kept.
    const bool kept =
        header.secret && m_keptSecrets.contains(SiteRequest::headerSecretKey(m_site, header.name));
    // Captured by value, as the lambda outlives this call inside the connection below. The
    // placeholder needs both conditions: a secret that is not stored yet gets none.
    const auto showSecret = [value, kept](bool isSecret) {
        value->setEchoMode(isSecret ? QLineEdit::Password : QLineEdit::Normal);
        value->setPlaceholderText(isSecret && kept ? QString::fromUtf16(kKept) : QString());
    };
    // Ticked before this row's handler is connected, so showSecret() has to be called directly
    // afterwards.
    secret->setCheckState(header.secret || SiteRequest::secretByName(header.name) ? Qt::Checked
                                                                                  : Qt::Unchecked);
    showSecret(secret->checkState() == Qt::Checked);
    // itemChanged reports changes in the whole table and each row has its own connection, so the
    // handler compares item pointers to find its own. With the line box as context, the connection
    // ends when that box is destroyed.
    connect(m_headers, &QTableWidget::itemChanged, value,
            [name, secret, showSecret](QTableWidgetItem* item) {
                if (item == name && SiteRequest::secretByName(name->text()) &&
                    secret->checkState() != Qt::Checked) {
                    // Known to carry credentials: secret whatever the tick said.
                    secret->setCheckState(Qt::Checked);
                } else if (item == secret) {
                    // Unticking a name that must be secret ticks it again. That raises itemChanged
                    // once more, but the nested call finds the tick set and goes no deeper.
                    if (SiteRequest::secretByName(name->text()) &&
                        secret->checkState() != Qt::Checked)
                        secret->setCheckState(Qt::Checked);
                    showSecret(secret->checkState() == Qt::Checked);
                }
            });
}

// Only disables the two fields: a typed body survives a switch to GET and back, while request()
// leaves it out unless POST is chosen.
void RequestSettingsBox::showMethod()
{
    const bool post = m_method->currentData().toInt() == int(HttpMethod::Post);
    m_contentType->setEnabled(post);
    m_body->setEnabled(post);
}

void RequestSettingsBox::showProxy()
{
    const int entry = m_proxyUse->currentData().toInt();
    m_proxy->setEnabled(entry == OwnHttp || entry == OwnSocks5);
}

// Reads the widgets without checking them, so the result may be invalid; problem() relies on this
// to find out why.
SiteRequest RequestSettingsBox::request() const
{
    SiteRequest request;
    request.method = HttpMethod(m_method->currentData().toInt());
    if (request.method == HttpMethod::Post) {
        request.body = m_body->toPlainText();
        request.contentType = m_contentType->currentText().trimmed();
    }
    // A row with a value but no name is passed on, so that validate() can object to it. A named
    // row with an empty value is passed on too, which for a secret means unchanged.
    for (int row = 0; row < m_headers->rowCount(); ++row) {
        SiteRequest::Header header;
        header.name = m_headers->item(row, ColName)->text().trimmed();
        if (const auto* value =
                qobject_cast<const QLineEdit*>(m_headers->cellWidget(row, ColValue)))
            header.value = value->text();
        // The name is tested again here because it is now trimmed, while the handler in
        // addHeader() tests it as typed.
        header.secret = m_headers->item(row, ColSecret)->checkState() == Qt::Checked ||
                        SiteRequest::secretByName(header.name);
        // A row left empty is no header.
        if (!header.name.isEmpty() || !header.value.isEmpty())
            request.headers.append(header);
    }
    request.followRedirects = m_followRedirects->isChecked();
    switch (m_proxyUse->currentData().toInt()) {
    case NoProxy:
        request.proxyUse = SiteRequest::ProxyUse::None;
        break;
    case OwnHttp:
    case OwnSocks5:
        request.proxyUse = SiteRequest::ProxyUse::Own;
        // ProxyFields is told the kind, since HTTP or SOCKS5 is chosen in m_proxyUse and not among
        // its fields.
        request.ownProxy = m_proxy->proxy(m_proxyUse->currentData().toInt() == OwnSocks5
                                              ? ProxyChoice::Kind::Socks5
                                              : ProxyChoice::Kind::Http);
        break;
    default:
        break;
    }
    return request;
}

// Turns the first error into a sentence for the user. The proxy fields are asked first, and only
// when an own proxy is chosen, so their own message comes before the general one at the end.
QString RequestSettingsBox::problem() const
{
    const SiteRequest shown = request();
    if (shown.proxyUse == SiteRequest::ProxyUse::Own) {
        if (const QString proxy = m_proxy->problem(); !proxy.isEmpty())
            return proxy;
    }
    const Result<void> valid = shown.validate();
    if (valid.ok())
        return {};
    switch (valid.error().kind) {
    case ErrorKind::Empty:
        return QStringLiteral("有一个请求头没有名称");
    case ErrorKind::BadForm:
        return QStringLiteral("请求头“%1”无效：名称只能含字母、数字和 -_. 等符号，值不能换行")
            .arg(valid.error().text);
    // Secret values are stored under a key made from site and header name, so two secret headers
    // of one name would share one key.
    case ErrorKind::Other:
        return QStringLiteral("机密请求头“%1”重复").arg(valid.error().text);
    default:
        return QStringLiteral("代理服务器的设置无效");
    }
}
