#include "sites/SiteListText.h"

#include <QStringDecoder>

namespace {

bool startsWith(const QByteArray& bytes, std::initializer_list<unsigned char> mark)
{
    if (bytes.size() < qsizetype(mark.size()))
        return false;
    qsizetype i = 0;
    for (unsigned char c : mark) {
        if (static_cast<unsigned char>(bytes.at(i++)) != c)
            return false;
    }
    return true;
}

QString decodeWith(QStringDecoder decoder, QByteArrayView bytes)
{
    return decoder.decode(bytes);
}

} // namespace

SiteListText::Decoded SiteListText::decode(const QByteArray& bytes)
{
    Decoded d;
    if (startsWith(bytes, {0xEF, 0xBB, 0xBF})) {
        d.hadBom = true;
        d.text = QString::fromUtf8(QByteArrayView(bytes).sliced(3));
        return d;
    }
    if (startsWith(bytes, {0xFF, 0xFE})) {
        d.hadBom = true;
        d.encoding = Encoding::Utf16LE;
        d.text =
            decodeWith(QStringDecoder(QStringConverter::Utf16LE), QByteArrayView(bytes).sliced(2));
        return d;
    }
    if (startsWith(bytes, {0xFE, 0xFF})) {
        d.hadBom = true;
        d.encoding = Encoding::Utf16BE;
        d.text =
            decodeWith(QStringDecoder(QStringConverter::Utf16BE), QByteArrayView(bytes).sliced(2));
        return d;
    }
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) {
        d.text = std::move(text);
        return d;
    }
    d.encoding = Encoding::Gb18030;
    d.text = decodeWith(QStringDecoder("GB18030"), bytes);
    return d;
}

QByteArray SiteListText::encodeForSpreadsheet(const QString& text)
{
    return QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
}
