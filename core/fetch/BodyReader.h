#pragma once

#include "fetch/FetchResult.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QString>

#include <deque>
#include <memory>

// The body of one fetch as it arrives: kept up to the size a page may have,
// and inflated when it comes compressed (gzip, deflate with or without its
// wrapper, brotli). Inflation works in slices of the event loop's time, so that
// a page that inflates a thousand to one holds up no timer and no click; the
// bytes a slice leaves wait, compressed, for the next one. Only the body of
// the last response counts, and none of an error page is kept.
class BodyReader
{
public:
    static constexpr qint64 kMaxBytes = 64LL * 1024 * 1024;
    // Work of one turn of the event loop stops after this long.
    static constexpr qint64 kSliceNs = 4 * 1000 * 1000;

    // `slice` runs while the event loop's current turn lasts (shared by all
    // transfers of a fetcher); invalid between turns.
    explicit BodyReader(const QElapsedTimer* slice);
    ~BodyReader();
    BodyReader(const BodyReader&) = delete;
    BodyReader& operator=(const BodyReader&) = delete;

    // The headers of another response begin, with its status.
    void startResponse(long status);
    void readContentEncoding(const QByteArray& value);

    // True before the first bytes of the body, when `reserve` is worth calling.
    bool wantsReserve() const { return m_body.capacity() == 0; }
    // `announcedLength` is the Content-Length, -1 when there is none.
    void reserve(qint64 announcedLength);

    // Takes the next bytes of the body; false when the body is refused.
    bool take(QByteArrayView data);
    // Compressed bytes wait for the next slice.
    bool hasPending() const { return !m_pending.empty(); }
    // Inflates waiting bytes until the slice is spent; false when the body is refused.
    bool inflatePending();

    // Why the body was refused; empty while it is fine.
    const QString& refusal() const { return m_refusal; }
    FetchFailure refusalKind() const { return m_refusalKind; }
    // A compressed body stopped before the end of its stream.
    bool isCutShort() const;

    qint64 size() const { return m_body.size(); }
    // Gives a small body of unknown length back the rest of its block.
    void trim();
    QByteArray takeBody() { return std::move(m_body); }

private:
    enum class Coding
    {
        Identity,
        Gzip,
        Deflate,
        Brotli,
        Unsupported
    };

    bool sliceSpent() const;
    void refuse(FetchFailure kind, const QString& what, const QString& detail);
    bool append(const char* data, size_t bytes);
    bool queue(QByteArrayView input);
    bool collectHead(QByteArrayView& input, qsizetype wanted);
    bool startInflate(int windowBits);
    bool inflate(QByteArrayView input, qsizetype& left);
    bool inflateSome(QByteArrayView input, qsizetype& used);
    bool inflateZlib(QByteArrayView input, qsizetype& used);
    bool inflateBrotli(QByteArrayView input, qsizetype& used);
    void endInflate();

    struct Streams;

    const QElapsedTimer* m_slice;
    QByteArray m_body;
    long m_status = 0;
    Coding m_coding = Coding::Identity;
    QByteArray m_codingName;
    std::unique_ptr<Streams> m_streams;
    bool m_inflating = false;
    // The stream (or the latest gzip member) is complete.
    bool m_ended = false;
    // What came after the last gzip member was not another one.
    bool m_trailerIgnored = false;
    // The first bytes of a deflate stream, or of what follows a gzip member,
    // until there are enough to tell what they are.
    QByteArray m_head;
    QString m_refusal;
    FetchFailure m_refusalKind = FetchFailure::None;
    // Compressed bytes that arrived faster than they could be inflated, in
    // the pieces they came in.
    std::deque<QByteArray> m_pending;
    qint64 m_pendingBytes = 0;
};
