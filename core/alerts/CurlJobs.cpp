#include "alerts/CurlJobs.h"

#include "fetch/CurlLibrary.h"
#include "fetch/FailureWording.h"

#include <QSocketNotifier>

CurlJobs::CurlJobs(QObject* parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { drive(CURL_SOCKET_TIMEOUT, 0); });
}

CurlJobs::~CurlJobs()
{
    for (auto it = m_jobs.begin(); it != m_jobs.end(); ++it) {
        m_curl->multi_remove_handle(m_multi, it.key());
        m_curl->easy_cleanup(it.key());
        delete it.value();
    }
    if (m_multi)
        m_curl->multi_cleanup(m_multi);
}

const CurlLibrary* CurlJobs::library()
{
    if (m_multi)
        return m_curl;
    m_curl = CurlLibrary::get();
    if (!m_curl)
        return nullptr;
    m_multi = m_curl->multi_init();
    if (!m_multi)
        return nullptr;
    m_curl->multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlJobs::onSocket);
    m_curl->multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    m_curl->multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlJobs::onTimer);
    m_curl->multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
    return m_curl;
}

bool CurlJobs::start(CURL* easy, Done done)
{
    if (!library() || !easy)
        return false;
    auto* job = new Job;
    job->done = std::move(done);
    m_curl->easy_setopt(easy, CURLOPT_ERRORBUFFER, job->errorBuffer);
    m_curl->easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    m_jobs.insert(easy, job);
    m_curl->multi_add_handle(m_multi, easy);
    return true;
}

int CurlJobs::onSocket(CURL*, curl_socket_t socket, int what, void* userp, void*)
{
    static_cast<CurlJobs*>(userp)->watch(socket, what);
    return 0;
}

int CurlJobs::onTimer(CURLM*, long timeoutMs, void* userp)
{
    auto* self = static_cast<CurlJobs*>(userp);
    if (timeoutMs < 0)
        self->m_timer.stop();
    else
        self->m_timer.start(int(qMin<long>(timeoutMs, INT_MAX)));
    return 0;
}

void CurlJobs::watch(curl_socket_t socket, int what)
{
    if (what == CURL_POLL_REMOVE) {
        const Watch w = m_watches.take(socket);
        // The notifier whose signal is running may be this one: deleted later.
        for (QSocketNotifier* n : {w.read, w.write}) {
            if (!n)
                continue;
            n->setEnabled(false);
            disconnect(n, nullptr, nullptr, nullptr);
            n->deleteLater();
        }
        return;
    }
    Watch& w = m_watches[socket];
    setWatching(w.read, socket, QSocketNotifier::Read, CURL_CSELECT_IN, what & CURL_POLL_IN);
    setWatching(w.write, socket, QSocketNotifier::Write, CURL_CSELECT_OUT, what & CURL_POLL_OUT);
}

void CurlJobs::setWatching(QSocketNotifier*& notifier, curl_socket_t socket, int type, int event,
                           bool wanted)
{
    if (!notifier) {
        if (!wanted)
            return;
        notifier = new QSocketNotifier(socket, QSocketNotifier::Type(type), this);
        connect(notifier, &QSocketNotifier::activated, this,
                [this, socket, event] { drive(socket, event); });
    }
    notifier->setEnabled(wanted);
}

void CurlJobs::drive(curl_socket_t socket, int event)
{
    if (!m_multi)
        return;
    int stillRunning = 0;
    m_curl->multi_socket_action(m_multi, socket, event, &stillRunning);
    collect();
}

void CurlJobs::collect()
{
    // Callbacks run after curl has returned: one may start another job.
    QList<std::pair<Done, Outcome>> finished;
    int left = 0;
    while (CURLMsg* message = m_curl->multi_info_read(m_multi, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        CURL* easy = message->easy_handle;
        Job* job = m_jobs.take(easy);
        if (!job)
            continue;
        Outcome outcome;
        outcome.code = message->data.result;
        long response = 0;
        m_curl->easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response);
        outcome.response = response;
        outcome.error = QString::fromUtf8(job->errorBuffer);
        if (outcome.error.isEmpty() && outcome.code != CURLE_OK)
            outcome.error = QString::fromUtf8(m_curl->easy_strerror(outcome.code));
        m_curl->multi_remove_handle(m_multi, easy);
        m_curl->easy_cleanup(easy);
        finished.append({std::move(job->done), outcome});
        delete job;
    }
    for (const auto& [done, outcome] : finished)
        if (done)
            done(outcome);
}

QString CurlJobs::failureText(const Outcome& outcome)
{
    QString what;
    switch (outcome.code) {
    case CURLE_OPERATION_TIMEDOUT:
        what = QStringLiteral(u"服务器没有回应，已超时");
        break;
    case CURLE_LOGIN_DENIED:
        what = QStringLiteral(u"用户名或密码（授权码）被拒绝");
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
        // The same words as a site's check for the same refusal.
        what = FailureWording::forCurl(outcome.code, outcome.error).what;
        break;
    case CURLE_USE_SSL_FAILED:
        what = QStringLiteral(u"服务器不支持 STARTTLS 加密");
        break;
    case CURLE_SSL_CONNECT_ERROR:
        what = QStringLiteral(u"安全连接失败");
        break;
    case CURLE_COULDNT_CONNECT:
        what = QStringLiteral(u"无法连接到服务器");
        break;
    case CURLE_COULDNT_RESOLVE_HOST:
        what = QStringLiteral(u"找不到服务器");
        break;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        what = QStringLiteral(u"连接中断");
        break;
    case CURLE_SEND_FAIL_REWIND:
    case CURLE_UPLOAD_FAILED:
        what = QStringLiteral(u"服务器拒绝了邮件");
        break;
    default:
        what = QStringLiteral(u"发送失败");
        break;
    }
    QString detail = outcome.error;
    if (outcome.response > 0 && !detail.contains(QString::number(outcome.response)))
        detail = QString::number(outcome.response) + u' ' + detail;
    return what + u'\uff08' + detail.trimmed() + u'\uff09';
}
