/*
 * Runs curl transfers on a CurlMulti and reports the end of each through its callback. start()
 * files a Job under the easy handle, and finished() takes it out again, reads the outcome, cleans
 * up the handle and calls back. Being in m_jobs means that the transfer is still to be reported,
 * and that the handle is this object's to clean up.
 */
#include "alerts/CurlJobs.h"

#include "fetch/CurlLibrary.h"
#include "fetch/FailureWording.h"

#include <QMetaObject>

CurlJobs::CurlJobs(QObject* parent) : CurlJobs(std::make_shared<CurlMulti>(), parent) {}

CurlJobs::CurlJobs(std::shared_ptr<CurlMulti> multi, QObject* parent)
    : QObject(parent), m_multi(std::move(multi))
{
}

// Transfers still running end without their callback. The order matters: libcurl wants a handle
// out of its multi before the cleanup, and the job goes last because curl may write to its error
// buffer until then. m_curl is set whenever there is a job, as start() loads it first.
CurlJobs::~CurlJobs()
{
    for (auto it = m_jobs.begin(); it != m_jobs.end(); ++it) {
        m_multi->remove(it.key());
        m_curl->easy_cleanup(it.key());
        delete it.value();
    }
}

const CurlLibrary* CurlJobs::library()
{
    if (!m_curl)
        m_curl = m_multi->library();
    return m_curl;
}

bool CurlJobs::start(CURL* easy, Done done)
{
    if (!library() || !easy)
        return false;
    // On the heap, because curl keeps the address of errorBuffer for the whole transfer, and a job
    // stored in the hash itself would move when the hash grows.
    auto* job = new Job;
    job->done = std::move(done);
    m_curl->easy_setopt(easy, CURLOPT_ERRORBUFFER, job->errorBuffer);
    m_curl->easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Filed before add(), so that finished() finds the job however soon the end is told.
    m_jobs.insert(easy, job);
    if (m_multi->add(easy, [this, easy](CURLcode code) { finished(easy, code); }))
        return true;
    // Refused at once: told from the event loop, as an ended transfer is.
    m_multi->remove(easy);
    QMetaObject::invokeMethod(
        this, [this, easy] { finished(easy, CURLE_FAILED_INIT); }, Qt::QueuedConnection);
    return true;
}

void CurlJobs::finished(CURL* easy, CURLcode code)
{
    // Taking the job out first makes a second call for the same handle do nothing.
    Job* job = m_jobs.take(easy);
    if (!job)
        return;
    Outcome outcome;
    outcome.code = code;
    long response = 0;
    // Asked before the cleanup, after which the handle may not be used.
    m_curl->easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response);
    outcome.response = response;
    outcome.error = QString::fromUtf8(job->errorBuffer);
    if (outcome.error.isEmpty() && outcome.code != CURLE_OK)
        outcome.error = QString::fromUtf8(m_curl->easy_strerror(outcome.code));
    m_curl->easy_cleanup(easy);
    // Moved out so that the job can be deleted before the call: the callback may then start
    // another transfer, with this one no longer counted in running().
    const Done callback = std::move(job->done);
    delete job;
    if (callback)
        callback(outcome);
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
    // The code is put in front unless curl's text already has it: 535 with "Login denied" gives
    // "535 Login denied", while a text that mentions 535 stays as it is.
    if (outcome.response > 0 && !detail.contains(QString::number(outcome.response)))
        detail = QString::number(outcome.response) + u' ' + detail;
    return what + u'\uff08' + detail.trimmed() + u'\uff09';
}
