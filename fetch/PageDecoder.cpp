#include "fetch/PageDecoder.h"

QString PageDecoder::decode(const QByteArray& body, const QByteArray& contentType)
{
    Q_UNUSED(contentType);
    return QString::fromUtf8(body);
}

QByteArray PageDecoder::charsetFromContentType(const QByteArray&)
{
    return {};
}

QByteArray PageDecoder::charsetFromMeta(const QByteArray&)
{
    return {};
}
