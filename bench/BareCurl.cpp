#include "BareCurl.h"

#include <curl/curl.h>

namespace {
size_t append(char* data, size_t size, size_t count, void* userp)
{
    static_cast<QByteArray*>(userp)->append(data, qsizetype(size * count));
    return size * count;
}
} // namespace

QByteArray BareCurl::fetch(const QString& url)
{
    QByteArray body;
    CURL* easy = curl_easy_init();
    if (!easy)
        return body;
    const QByteArray address = url.toUtf8();
    curl_easy_setopt(easy, CURLOPT_URL, address.constData());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &append);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    const CURLcode code = curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    if (code != CURLE_OK)
        body.clear();
    return body;
}
