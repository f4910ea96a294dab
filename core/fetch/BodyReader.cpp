#include "fetch/BodyReader.h"

#include "fetch/FailureWording.h"

#include <brotli/decode.h>
#include <utility>
#include <zlib.h>

struct BodyReader::Streams
{
    z_stream zlib{};
    BrotliDecoderState* brotli = nullptr;
};

BodyReader::BodyReader(const QElapsedTimer* slice)
    : m_slice(slice), m_streams(std::make_unique<Streams>())
{
}

BodyReader::~BodyReader()
{
    endInflate();
}

void BodyReader::endInflate()
{
    if (!m_inflating)
        return;
    if (m_coding == Coding::Brotli) {
        BrotliDecoderDestroyInstance(m_streams->brotli);
        m_streams->brotli = nullptr;
    } else {
        inflateEnd(&m_streams->zlib);
    }
    m_inflating = false;
}

void BodyReader::startResponse(long status)
{
    endInflate();
    m_status = status;
    m_coding = Coding::Identity;
    m_codingName.clear();
}

void BodyReader::readContentEncoding(const QByteArray& value)
{
    for (const QByteArray& part : value.split(',')) {
        const QByteArray name = part.trimmed().toLower();
        if (name.isEmpty() || name == "identity")
            continue;
        Coding coding = Coding::Unsupported;
        if (name == "gzip" || name == "x-gzip")
            coding = Coding::Gzip;
        else if (name == "deflate")
            coding = Coding::Deflate;
        else if (name == "br")
            coding = Coding::Brotli;
        // Only one layer of compression is asked for, so more is refused.
        if (m_coding != Coding::Identity)
            coding = Coding::Unsupported;
        m_coding = coding;
        m_codingName += m_codingName.isEmpty() ? name : ", " + name;
    }
}

bool BodyReader::sliceSpent() const
{
    return m_slice && m_slice->isValid() && m_slice->nsecsElapsed() > kSliceNs;
}

void BodyReader::refuse(FetchFailure kind, const QString& what, const QString& detail)
{
    m_refusalKind = kind;
    m_refusal = FailureWording::reason(what, detail);
}

// A body of announced length goes into one block of that size: nothing is
// copied while it grows, and nothing is left over once it is whole. One of
// unknown length (compressed, chunked) gets a block as large as a page may be:
// its memory is only taken as the body fills it, whereas letting it grow would
// copy it again and again, and touching fresh memory for a copy of tens of MiB
// holds the event loop up for a good part of a second.
void BodyReader::reserve(qint64 announcedLength)
{
    if (m_coding == Coding::Identity && announcedLength > 0 && announcedLength <= kMaxBytes)
        m_body.reserve(qsizetype(announcedLength));
    else
        m_body.reserve(qsizetype(kMaxBytes));
}

void BodyReader::trim()
{
    constexpr qsizetype kCopiedBytes = 1024 * 1024;
    if (m_body.capacity() - m_body.size() > kCopiedBytes && m_body.size() <= kCopiedBytes)
        m_body = QByteArray(m_body.constData(), m_body.size());
}

bool BodyReader::append(const char* data, size_t bytes)
{
    if (qint64(m_body.size()) + qint64(bytes) > kMaxBytes) {
        m_refusalKind = FetchFailure::TooLarge;
        m_refusal = FailureWording::tooLarge(kMaxBytes);
        return false;
    }
    m_body.append(data, qsizetype(bytes));
    return true;
}

bool BodyReader::queue(QByteArrayView input)
{
    // Compressed bytes never outnumber the inflated ones by much.
    if (m_pendingBytes + input.size() > kMaxBytes) {
        m_refusalKind = FetchFailure::TooLarge;
        m_refusal = FailureWording::tooLarge(kMaxBytes);
        return false;
    }
    m_pending.push_back(input.toByteArray());
    m_pendingBytes += input.size();
    return true;
}

bool BodyReader::take(QByteArrayView data)
{
    // An error page fails the fetch by its status; its body is not kept.
    if (m_status >= 400)
        return true;
    switch (m_coding) {
    case Coding::Identity:
        return append(data.data(), size_t(data.size()));
    case Coding::Gzip:
    case Coding::Deflate:
    case Coding::Brotli: {
        // Inflation is behind: the bytes queue up, compressed.
        if (!m_pending.empty())
            return queue(data);
        qsizetype left = 0;
        if (!inflate(data, left))
            return false;
        return left == 0 || queue(data.last(left));
    }
    case Coding::Unsupported:
        refuse(FetchFailure::Damaged, QStringLiteral(u"网页的压缩方式无法识别"),
               QString::fromLatin1(m_codingName));
        return false;
    }
    return false;
}

bool BodyReader::inflatePending()
{
    while (!m_pending.empty() && !sliceSpent()) {
        QByteArray& piece = m_pending.front();
        qsizetype left = 0;
        if (!inflate(piece, left)) {
            m_pending.clear();
            return false;
        }
        m_pendingBytes -= piece.size() - left;
        if (left > 0)
            piece = piece.last(left);
        else
            m_pending.pop_front();
    }
    return true;
}

bool BodyReader::isCutShort() const
{
    return (m_inflating && !m_ended) || (!m_inflating && !m_head.isEmpty());
}

bool BodyReader::startInflate(int windowBits)
{
    if (m_coding == Coding::Brotli) {
        m_streams->brotli = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
        m_inflating = m_streams->brotli != nullptr;
    } else {
        m_streams->zlib = z_stream{};
        m_inflating = inflateInit2(&m_streams->zlib, windowBits) == Z_OK;
    }
    if (!m_inflating)
        refuse(FetchFailure::Other, QStringLiteral(u"无法解压网页"),
               QStringLiteral("the decompressor could not be set up"));
    return m_inflating;
}

// Takes up to `wanted` bytes of `input` into m_head; true once it has them.
bool BodyReader::collectHead(QByteArrayView& input, qsizetype wanted)
{
    const qsizetype taken = qMin(input.size(), wanted - m_head.size());
    m_head.append(input.first(taken));
    input = input.sliced(taken);
    return m_head.size() == wanted;
}

// Inflates `input` into the body until it is used up or the time slice is;
// `left` receives how many of its bytes are still to be inflated.
bool BodyReader::inflate(QByteArrayView input, qsizetype& left)
{
    left = 0;
    if (!m_inflating) {
        if (m_coding == Coding::Deflate) {
            // "deflate" comes with its zlib wrapper or, from some servers,
            // without; the first two bytes tell, however they are split.
            if (!collectHead(input, 2))
                return true;
            const quint8 cmf = quint8(m_head.at(0));
            const quint8 flg = quint8(m_head.at(1));
            const bool wrapped =
                (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && ((cmf << 8) | flg) % 31 == 0;
            if (!startInflate(wrapped ? 15 : -15))
                return false;
        } else if (!startInflate(15 + 32)) { // a gzip or a zlib header, whichever comes
            return false;
        }
        if (!m_head.isEmpty()) {
            const QByteArray head = std::exchange(m_head, QByteArray());
            qsizetype used = 0;
            if (!inflateSome(head, used))
                return false;
        }
    }
    while (!input.isEmpty()) {
        if (m_ended) {
            if (m_coding != Coding::Gzip || m_trailerIgnored)
                return true; // what follows the end of the stream is not part of the page
            // Browsers read every member of a gzip body, one after the other.
            if (!collectHead(input, 2))
                return true;
            if (m_head != "\x1f\x8b") {
                m_trailerIgnored = true;
                return true;
            }
            inflateReset(&m_streams->zlib);
            m_ended = false;
            const QByteArray head = std::exchange(m_head, QByteArray());
            qsizetype used = 0;
            if (!inflateSome(head, used))
                return false;
            continue;
        }
        if (sliceSpent()) {
            // The rest waits for the event loop's next turn.
            left = input.size();
            return true;
        }
        qsizetype used = 0;
        if (!inflateSome(input, used))
            return false;
        input = input.sliced(used);
    }
    return true;
}

bool BodyReader::inflateSome(QByteArrayView input, qsizetype& used)
{
    return m_coding == Coding::Brotli ? inflateBrotli(input, used) : inflateZlib(input, used);
}

// Inflates `input` until it is used up, the stream ends or the slice is spent.
bool BodyReader::inflateZlib(QByteArrayView input, qsizetype& used)
{
    z_stream& z = m_streams->zlib;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    z.avail_in = uInt(input.size());
    char out[64 * 1024];
    bool fine = true;
    while (!m_ended) {
        z.next_out = reinterpret_cast<Bytef*>(out);
        z.avail_out = sizeof out;
        const int rc = ::inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
            refuse(FetchFailure::Damaged, QStringLiteral(u"网页内容损坏"),
                   QStringLiteral("the compressed page is damaged: %1")
                       .arg(QString::fromLatin1(z.msg ? z.msg : "zlib")));
            fine = false;
            break;
        }
        const size_t produced = sizeof out - z.avail_out;
        if (produced > 0 && !append(out, produced)) {
            fine = false;
            break;
        }
        if (rc == Z_STREAM_END)
            m_ended = true;
        // Done with this piece once zlib has taken all input and has no output pending.
        if (z.avail_in == 0 && z.avail_out > 0)
            break;
        // A page that inflates a thousand to one (a "zip bomb") must not hold
        // up the window: the caller keeps what is left for later. zlib holds
        // back at most a few bytes' worth of output without input.
        if (z.avail_in > 0 && sliceSpent())
            break;
    }
    used = input.size() - qsizetype(z.avail_in);
    z.avail_in = 0;
    return fine;
}

bool BodyReader::inflateBrotli(QByteArrayView input, qsizetype& used)
{
    size_t availIn = size_t(input.size());
    const auto* nextIn = reinterpret_cast<const uint8_t*>(input.data());
    uint8_t out[64 * 1024];
    bool fine = true;
    while (!m_ended) {
        size_t availOut = sizeof out;
        uint8_t* nextOut = out;
        const BrotliDecoderResult rc = BrotliDecoderDecompressStream(
            m_streams->brotli, &availIn, &nextIn, &availOut, &nextOut, nullptr);
        if (rc == BROTLI_DECODER_RESULT_ERROR) {
            refuse(FetchFailure::Damaged, QStringLiteral(u"网页内容损坏"),
                   QStringLiteral("the compressed page is damaged: brotli %1")
                       .arg(QString::fromLatin1(BrotliDecoderErrorString(
                           BrotliDecoderGetErrorCode(m_streams->brotli)))));
            fine = false;
            break;
        }
        const size_t produced = sizeof out - availOut;
        if (produced > 0 && !append(reinterpret_cast<const char*>(out), produced)) {
            fine = false;
            break;
        }
        if (rc == BROTLI_DECODER_RESULT_SUCCESS)
            m_ended = true;
        else if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT)
            break;
        if (availIn > 0 && sliceSpent())
            break;
    }
    used = input.size() - qsizetype(availIn);
    return fine;
}
