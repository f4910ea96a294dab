/*
 * Performs one blocking libcurl transfer and returns the size of the body that the write callback
 * gathered.
 */
#include "BareCurl.h"

#include <QByteArray>

#include <curl/curl.h>
#include <vector>

namespace {
size_t append(char* data, size_t size, size_t count, void* userp)
{
    auto* body = static_cast<std::vector<char>*>(userp);
    body->insert(body->end(), data, data + size * count);
    // libcurl aborts the transfer when the callback returns any other number than it was given.
    return size * count;
}
} // namespace

qint64 BareCurl::fetch(const QString& url)
{
    // One buffer serves all calls, so two calls must not overlap.
    static std::vector<char> body;
    body.clear(); // keeps its capacity
    CURL* easy = curl_easy_init();
    if (!easy)
        return -1;
    const QByteArray address = url.toUtf8();
    curl_easy_setopt(easy, CURLOPT_URL, address.constData());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &append);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    const CURLcode code = curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    return code == CURLE_OK ? qint64(body.size()) : -1;
}
