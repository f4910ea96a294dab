/*
 * Builds synthetic news pages of a requested byte size. make() joins a head, numbered list items,
 * a padding comment and a footer that holds keyword(). makeGbk() starts from that page, changes
 * the charset it declares, re-encodes it and pads it again.
 */
#include "BenchPages.h"

#include <QStringEncoder>

QString BenchPages::keyword()
{
    return QStringLiteral("版权所有 Duvidar");
}

QByteArray BenchPages::contentType()
{
    return QByteArrayLiteral("text/html; charset=utf-8");
}

QByteArray BenchPages::make(qint64 bytes, int seed)
{
    const QByteArray head = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                            "<title>新闻中心</title></head><body><ul>\n";
    const QByteArray tail =
        "</ul><div class=\"footer\">" + keyword().toUtf8() + " &copy; 2024</div></body></html>\n";
    QByteArray page;
    page.reserve(bytes + 256);
    page += head;
    // The 400 spare bytes are more than one item takes, so the last item added still leaves room
    // for the padding comment and the tail.
    for (int item = 0; page.size() < bytes - tail.size() - 400; ++item) {
        page += "<li><a href=\"/news/" + QByteArray::number(seed) + "/" + QByteArray::number(item) +
                ".html\">今日要闻第" + QByteArray::number(item) +
                "条：网站运行正常，服务稳定 (site " + QByteArray::number(seed) +
                ")</a> <span class=\"date\">2024-05-" + QByteArray::number(1 + item % 28) +
                "</span></li>\n";
    }
    // ASCII padding makes the length exact without splitting a character.
    const qint64 pad = bytes - page.size() - tail.size() - 7;
    page += "<!--" + QByteArray(qMax<qint64>(0, pad), 'x') + "-->";
    page += tail;
    // Cuts only when `bytes` is too small for head, comment and tail; the footer with the keyword
    // is the first to go.
    page.truncate(bytes);
    return page;
}

QByteArray BenchPages::makeGbk(qint64 bytes, int seed)
{
    QByteArray utf8 = make(bytes, seed);
    utf8.replace("<meta charset=\"utf-8\">", "<meta charset=\"gbk\">");
    QStringEncoder encoder("GBK");
    QByteArray gbk = encoder.encode(QString::fromUtf8(utf8));
    // GBK is shorter than UTF-8 for Chinese: the comment makes up the size.
    const qsizetype comment = gbk.lastIndexOf("-->");
    // The filler goes inside the last comment. In GBK neither '-' nor '>' occurs as the second
    // byte of a character, so the byte search cannot hit half of one.
    if (comment > 0 && gbk.size() < bytes)
        gbk.insert(comment, QByteArray(bytes - gbk.size(), 'x'));
    return gbk;
}
