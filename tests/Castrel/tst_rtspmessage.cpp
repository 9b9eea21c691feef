// RTSP request and response parsing and rtsp URL parsing, with hostile input.
// Inputs are handed over in buffers of their exact size, so that AddressSanitizer
// catches any read past their end.
#include "BufferReader.h"
#include "Rtsp.h"
#include "RtspRequest.h"
#include "RtspResponse.h"

#include <QtTest>

#include <memory>

using namespace xop;

namespace {

// Parses bytes held in an allocation of exactly their size.
bool parseExact(RtspRequest &req, const QByteArray &bytes, size_t &consumed)
{
    // An empty input still gets one byte of storage, so the parser receives a usable pointer
    // together with length 0. This case does occur: the pipelined and split-read tests below parse
    // again after everything has been consumed.
    std::unique_ptr<char[]> exact(new char[size_t(bytes.size()) + (bytes.isEmpty() ? 1 : 0)]);
    memcpy(exact.get(), bytes.constData(), size_t(bytes.size()));
    // The copy is freed when this function returns, while the tests query the request object
    // afterwards. A parser that kept pointers into its input instead of copying the values would
    // therefore read freed memory here.
    return req.ParseRequest(exact.get(), size_t(bytes.size()), consumed);
}

// Same exact-size treatment for responses. The result has three values rather than a bool because
// a caller must tell an answer that has not fully arrived from one that was refused.
RtspResponse::ParseResult parseExact(RtspResponse &resp, const QByteArray &bytes, size_t &consumed)
{
    std::unique_ptr<char[]> exact(new char[size_t(bytes.size()) + (bytes.isEmpty() ? 1 : 0)]);
    memcpy(exact.get(), bytes.constData(), size_t(bytes.size()));
    return resp.ParseResponse(exact.get(), size_t(bytes.size()), consumed);
}

// Builds an RTP-over-RTSP frame: a dollar sign, the channel, a 16-bit length with the high byte
// first, then that many filler bytes. The length must lie in 0 to 65535, as higher bits are cut
// off.
QByteArray interleaved(uint8_t channel, int length)
{
    QByteArray f(4 + length, 'x');
    f[0] = '$';
    f[1] = char(channel);
    // For a length of 3000 the two bytes are 11 and 184, since 11 * 256 + 184 = 3000, and the
    // whole frame is 3004 bytes long.
    f[2] = char(length >> 8);
    f[3] = char(length & 0xFF);
    return f;
}

// Exactly 32 characters, the length of an MD5 digest written in hex. The rows with 31 and 33
// characters in request_data check both sides of this length.
const QByteArray kAuth32(32, 'a');

} // namespace

// Qt can only store these enums in test data columns and fetch them back once they are declared as
// metatypes, and the declaration has to stand outside any namespace.
Q_DECLARE_METATYPE(RtspRequest::Method)
Q_DECLARE_METATYPE(RtspResponse::ParseResult)

class TestRtspMessage : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with the one of the same name ending in _data: it runs the data slot
    // first and then calls the test once for each row. The other slots run once.
    void request_data();
    void request();
    void requestSplitAcrossReads();
    void requestByteByByte();
    void pipelinedRequestsEachParsed();
    void interleavedFramesSkipped();
    void bodySkipped();
    void laterCSeqDoesNotReplaceFirst();
    void bufferReaderConsumes();
    void response_data();
    void response();
    void responseCSeqFollowsAnswers();
    void responseSplitAndFramesAcrossReads();
    void parseRtspUrl_data();
    void parseRtspUrl();
    void authConfig();
};

// Each row gives an input and the outcome of a single parse on a fresh request. The flag ok means
// that the input was not refused, and complete means that a whole request came out. Rows with ok
// true and complete false cover both input still waiting for bytes and requests that are dropped
// without an error.
void TestRtspMessage::request_data()
{
    // The order of the columns must match the order in which the row lambda streams its values,
    // and names and types must match the QFETCH lines in request().
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<RtspRequest::Method>("method");
    QTest::addColumn<uint>("cseq");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<int>("transport");
    QTest::addColumn<int>("first");    // rtp channel or port
    QTest::addColumn<int>("second");   // rtcp channel or port
    QTest::addColumn<int>("channelId");
    QTest::addColumn<QByteArray>("auth");

    using M = RtspRequest;
    // The parameters convert plain literals to the exact column types before they are streamed,
    // and the defaults let a row leave out transport, channels, track and authorization when it
    // has none.
    auto row = [](const char *name, const QByteArray &in, bool ok, bool complete, M::Method m, uint cseq,
                  const QString &suffix = QString(), int transport = 0, int a = 0, int b = 0, int ch = 0,
                  const QByteArray &auth = QByteArray()) {
        QTest::newRow(name) << in << ok << complete << m << cseq << suffix << transport << a << b << ch << auth;
    };

    row("options", "OPTIONS rtsp://host/live RTSP/1.0\r\nCSeq: 1\r\n\r\n", true, true, M::OPTIONS, 1, "live");
    row("options, lower-case header name", "OPTIONS rtsp://host/live RTSP/1.0\r\ncseq: 7\r\n\r\n", true, true,
        M::OPTIONS, 7, "live");
    row("describe", "DESCRIBE rtsp://127.0.0.1:8554/live/desktop RTSP/1.0\r\nCSeq: 2\r\n"
                    "Accept: application/sdp\r\nUser-Agent: Lavf59\r\n\r\n",
        true, true, M::DESCRIBE, 2, "live/desktop");
    // A missing Accept header is not a parse error: the call succeeds but no request is reported.
    // The method and CSeq given here are not compared, because request() returns once it has seen
    // that the request is incomplete.
    row("describe without Accept is dropped", "DESCRIBE rtsp://host/live RTSP/1.0\r\nCSeq: 2\r\n\r\n", true,
        false, M::DESCRIBE, 0);
    // The interleaved pair 2-3 gives RTP channel 2 and RTCP channel 3, while the last value, 1, is
    // the track number taken from the end of the URL. The two are independent of each other.
    row("setup tcp", "SETUP rtsp://host/live/track1 RTSP/1.0\r\nCSeq: 3\r\n"
                     "Transport: RTP/AVP/TCP;unicast;interleaved=2-3\r\n\r\n",
        true, true, M::SETUP, 3, "live/track1", RTP_OVER_TCP, 2, 3, 1);
    row("setup tcp without unicast", "SETUP rtsp://host/live/track1 RTSP/1.0\r\nCSeq: 3\r\n"
                                     "Transport: RTP/AVP/TCP;interleaved=2-3\r\n\r\n",
        true, true, M::SETUP, 3, "live/track1", RTP_OVER_TCP, 2, 3, 1);
    // The transport parameters have to be found wherever they stand, so unicast may follow
    // interleaved and an extra mode parameter does no harm.
    row("setup tcp, parameters in another order", "SETUP rtsp://host/live/track0 RTSP/1.0\r\nCSeq: 3\r\n"
                     "Transport: RTP/AVP/TCP;interleaved=0-1;unicast;mode=record\r\n\r\n",
        true, true, M::SETUP, 3, "live/track0", RTP_OVER_TCP, 0, 1, 0);
    row("setup udp", "SETUP rtsp://host/live/track0 RTSP/1.0\r\nCSeq: 4\r\n"
                     "Transport: RTP/AVP;unicast;client_port=6970-6971\r\n\r\n",
        true, true, M::SETUP, 4, "live/track0", RTP_OVER_UDP, 6970, 6971, 0);
    row("setup udp as ffmpeg sends it", "SETUP rtsp://h:1/live/track0 RTSP/1.0\r\nTransport: "
                     "RTP/AVP/UDP;unicast;client_port=20000-20001\r\nCSeq: 4\r\n\r\n",
        true, true, M::SETUP, 4, "live/track0", RTP_OVER_UDP, 20000, 20001, 0);
    // No ports are given, so both stay 0. request() compares them through its port branch, which
    // serves every transport other than TCP.
    row("setup multicast", "SETUP rtsp://host/live/track0 RTSP/1.0\r\nCSeq: 4\r\nTransport: RTP/AVP;multicast\r\n\r\n",
        true, true, M::SETUP, 4, "live/track0", RTP_OVER_MULTICAST, 0, 0, 0);
    // Without a usable track number the request is complete with track 255,
    // which no session has, so the connection refuses it with a reply.
    row("setup without track is marked track 255", "SETUP rtsp://host/live RTSP/1.0\r\nCSeq: 4\r\n"
                     "Transport: RTP/AVP;unicast;client_port=6970-6971\r\n\r\n",
        true, true, M::SETUP, 4, "live", 2, 6970, 6971, 255);
    // 69700 is above 65535. Cut to 16 bits it would become 4164, a valid but wrong port, so the
    // request must be dropped rather than completed.
    row("setup with a port beyond 16 bits is dropped", "SETUP rtsp://host/live/track0 RTSP/1.0\r\nCSeq: 4\r\n"
                     "Transport: RTP/AVP;unicast;client_port=69700-69701\r\n\r\n",
        true, false, M::SETUP, 0);
    // Squeezed into one byte, 256 would become 0 and select track 0. The expected 255 shows that
    // the number is checked for range before it is used.
    row("setup with track 256 is marked track 255", "SETUP rtsp://host/live/track256 RTSP/1.0\r\nCSeq: 4\r\n"
                     "Transport: RTP/AVP/TCP;interleaved=0-1\r\n\r\n",
        true, true, M::SETUP, 4, "live/track256", 1, 0, 1, 255);
    row("play", "PLAY rtsp://host/live RTSP/1.0\r\nCSeq: 5\r\nSession: 4660\r\nRange: npt=0.000-\r\n\r\n", true,
        true, M::PLAY, 5, "live");
    row("play without session is dropped", "PLAY rtsp://host/live RTSP/1.0\r\nCSeq: 5\r\n\r\n", true, false,
        M::PLAY, 0);
    row("teardown", "TEARDOWN rtsp://host/live RTSP/1.0\r\nCSeq: 6\r\nSession: 1\r\n\r\n", true, true,
        M::TEARDOWN, 6, "live");
    row("get_parameter", "GET_PARAMETER rtsp://host/live RTSP/1.0\r\nCSeq: 7\r\n\r\n", true, true,
        M::GET_PARAMETER, 7, "live");
    row("ipv6 host with port", "OPTIONS rtsp://[::1]:8554/live RTSP/1.0\r\nCSeq: 1\r\n\r\n", true, true,
        M::OPTIONS, 1, "live");
    row("ipv6 host", "OPTIONS rtsp://[::1]/live RTSP/1.0\r\nCSeq: 1\r\n\r\n", true, true, M::OPTIONS, 1, "live");
    // A request may name a URL without any path and then has an empty suffix. Rtsp::ParseRtspUrl
    // is stricter and refuses such a URL, see parseRtspUrl_data.
    row("port without suffix", "OPTIONS rtsp://host:8554 RTSP/1.0\r\nCSeq: 1\r\n\r\n", true, true, M::OPTIONS, 1, "");
    row("host only", "OPTIONS rtsp://host RTSP/1.0\r\nCSeq: 1\r\n\r\n", true, true, M::OPTIONS, 1, "");
    // A suffix of 60 characters is accepted and the one of 64 characters further down is refused,
    // so the limit lies between them.
    row("60-character suffix", "OPTIONS rtsp://host/" + QByteArray(60, 's') + " RTSP/1.0\r\nCSeq: 1\r\n\r\n",
        true, true, M::OPTIONS, 1, QString(60, 's'));
    row("authorization", "DESCRIBE rtsp://host/live RTSP/1.0\r\nCSeq: 2\r\nAccept: application/sdp\r\n"
                         "Authorization: Digest username=\"u\", realm=\"r\", nonce=\"n\", uri=\"rtsp://host/live\", "
                         "response=\"" + kAuth32 + "\"\r\n\r\n",
        true, true, M::DESCRIBE, 2, "live", 0, 0, 0, 0, kAuth32);
    // A digest of the wrong length does not spoil the request. It completes as usual and the
    // authorization response stays empty, which is the default of the last column.
    row("authorization response of 31 characters", "DESCRIBE rtsp://host/live RTSP/1.0\r\nCSeq: 2\r\n"
                         "Accept: application/sdp\r\nAuthorization: Digest response=\"" + QByteArray(31, 'b') + "\"\r\n\r\n",
        true, true, M::DESCRIBE, 2, "live");
    row("authorization response of 33 characters", "DESCRIBE rtsp://host/live RTSP/1.0\r\nCSeq: 2\r\n"
                         "Accept: application/sdp\r\nAuthorization: Digest response=\"" + QByteArray(33, 'b') + "\"\r\n\r\n",
        true, true, M::DESCRIBE, 2, "live");
    // Nothing follows the equals sign but the end of the header block. A parser that took 32
    // characters from here without looking at the remaining length would run past the exact-size
    // buffer.
    row("response= at the end of the block", "DESCRIBE rtsp://host/live RTSP/1.0\r\nCSeq: 2\r\n"
                         "Accept: application/sdp\r\nAuthorization: Digest response=\r\n\r\n",
        true, true, M::DESCRIBE, 2, "live");

    // From here on most rows are refused outright. For those request() checks only the return
    // value and the bound on consumed, so the remaining columns merely fill the row.
    row("missing CSeq", "OPTIONS rtsp://host/live RTSP/1.0\r\nUser-Agent: x\r\n\r\n", false, false, M::OPTIONS, 0);
    // 99999999999 is greater than 4294967295, the largest 32-bit value. It must be refused rather
    // than wrapped to some other number that would then be echoed in the reply.
    row("CSeq beyond 32 bits", "OPTIONS rtsp://host/live RTSP/1.0\r\nCSeq: 99999999999\r\n\r\n", false, false,
        M::OPTIONS, 0);
    row("unknown method", "RECORD rtsp://host/live RTSP/1.0\r\nCSeq: 1\r\n\r\n", false, false, M::NONE, 0);
    row("method in lower case", "options rtsp://host/live RTSP/1.0\r\nCSeq: 1\r\n\r\n", false, false, M::NONE, 0);
    row("no rtsp scheme", "OPTIONS http://host/live RTSP/1.0\r\nCSeq: 1\r\n\r\n", false, false, M::OPTIONS, 0);
    row("overlong method", QByteArray(64, 'O') + " rtsp://host/live RTSP/1.0\r\nCSeq: 1\r\n\r\n", false, false,
        M::NONE, 0);
    row("overlong URL", "OPTIONS rtsp://host/" + QByteArray(600, 'u') + " RTSP/1.0\r\nCSeq: 1\r\n\r\n", false,
        false, M::NONE, 0);
    row("overlong version", "OPTIONS rtsp://host/live " + QByteArray(64, 'V') + "\r\nCSeq: 1\r\n\r\n", false,
        false, M::NONE, 0);
    row("overlong host", "OPTIONS rtsp://" + QByteArray(64, 'h') + "/live RTSP/1.0\r\nCSeq: 1\r\n\r\n", false,
        false, M::OPTIONS, 0);
    row("overlong suffix", "OPTIONS rtsp://host/" + QByteArray(64, 's') + " RTSP/1.0\r\nCSeq: 1\r\n\r\n", false,
        false, M::OPTIONS, 0);
    row("port beyond 16 bits", "OPTIONS rtsp://host:65536/live RTSP/1.0\r\nCSeq: 1\r\n\r\n", false, false,
        M::OPTIONS, 0);
    // A request line that has not ended is no error, since the rest may come with the next read.
    // The row after it shows the limit to this patience: 5000 bytes without a line end are
    // refused.
    row("request line without end", "OPTIONS rtsp://host/live RTSP/1.0", true, false, M::NONE, 0);
    row("endless request line", QByteArray(5000, 'A'), false, false, M::NONE, 0);
    // The request line is valid and the headers never reach a blank line. After 9000 bytes in one
    // header the parser has to give up instead of asking for ever more data.
    row("endless header block", "OPTIONS rtsp://host/live RTSP/1.0\r\nCSeq: 1\r\nX: " + QByteArray(9000, 'x'),
        false, false, M::OPTIONS, 0);
    row("line of two tokens is ignored", "HELLO world\r\n", true, false, M::NONE, 0);
}

// Checks one row in stages, leaving as soon as the later values have no meaning: first the return
// value, then completeness, then the parsed fields.
void TestRtspMessage::request()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, ok);
    QFETCH(bool, complete);
    QFETCH(RtspRequest::Method, method);
    QFETCH(uint, cseq);
    QFETCH(QString, suffix);
    QFETCH(int, transport);
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(int, channelId);
    QFETCH(QByteArray, auth);

    RtspRequest req;
    size_t consumed = 0;
    QCOMPARE(parseExact(req, input, consumed), ok);
    // This must hold for refused input too. Callers remove this many bytes from their pending
    // data, and a larger count would reach past what they have.
    QVERIFY(consumed <= size_t(input.size()));
    if (!ok)
        return;
    QCOMPARE(req.GotRequest(), complete);
    if (!complete)
        return;
    // Each complete row holds a single request without a body, so its final blank line must be
    // consumed as well. Anything left over would be taken for the start of the next request.
    QCOMPARE(consumed, size_t(input.size()));
    QCOMPARE(req.GetMethod(), method);
    QCOMPARE(req.GetCSeq(), cseq);
    QCOMPARE(QString::fromStdString(req.GetRtspUrlSuffix()), suffix);
    // The URL is not listed in the rows. It is enough that it occurs in the input unchanged, byte
    // for byte.
    QVERIFY(input.contains(QByteArray::fromStdString(req.GetRtspUrl())));
    QCOMPARE(QByteArray::fromStdString(req.GetAuthResponse()), auth);
    // Transport, track and channels or ports come from the SETUP request, so they are compared for
    // that method only.
    if (method == RtspRequest::SETUP) {
        QCOMPARE(int(req.GetTransportMode()), transport);
        QCOMPARE(int(req.GetChannelId()), channelId);
        if (transport == RTP_OVER_TCP) {
            QCOMPARE(int(req.GetRtpChannel()), first);
            QCOMPARE(int(req.GetRtcpChannel()), second);
        } else {
            QCOMPARE(int(req.GetRtpPort()), first);
            QCOMPARE(int(req.GetRtcpPort()), second);
        }
    }
}

// A request is consumed in two steps: the request line as soon as it is whole, and the header
// block only when its blank line has arrived. A connection must therefore keep unconsumed header
// bytes and pass them again with the new ones.
void TestRtspMessage::requestSplitAcrossReads()
{
    RtspRequest req;
    size_t consumed = 0;
    QByteArray line = "OPTIONS rtsp://host/live RTSP/1.0\r\n";
    QVERIFY(parseExact(req, line, consumed));
    QCOMPARE(consumed, size_t(line.size()));
    // The object remembers that the request line is done. The next call goes on with the headers,
    // although its buffer no longer holds that line.
    QCOMPARE(req.GetState(), RtspRequest::kParseHeadersLine);
    QByteArray half = "CSeq: 1\r\n";
    QVERIFY(parseExact(req, half, consumed));
    QCOMPARE(consumed, size_t(0));   // the block has not ended yet
    // The same nine bytes are passed a second time, now followed by the blank line, just as a
    // connection would that had kept them after consumed came back as 0.
    QVERIFY(parseExact(req, half + "\r\n", consumed));
    QVERIFY(req.GotRequest());
    QCOMPARE(req.GetCSeq(), 1u);
}

// Delivers a request in the smallest possible pieces, so that every position in it is once the end
// of the buffer, including the middle of a line end.
void TestRtspMessage::requestByteByByte()
{
    const QByteArray input = "SETUP rtsp://host/live/track1 RTSP/1.0\r\nCSeq: 9\r\n"
                             "Transport: RTP/AVP/TCP;unicast;interleaved=2-3\r\n\r\n";
    RtspRequest req;
    QByteArray pending;
    for (int i = 0; i < input.size(); ++i) {
        pending += input[i];
        size_t consumed = 0;
        QVERIFY(parseExact(req, pending, consumed));
        // Only what the parser reports is removed. The rest stays in front of the next byte, so
        // pending grows until a line or the header block is whole.
        pending.remove(0, int(consumed));
        // The request must become complete with the very last byte. An earlier success would mean
        // that headers still under way had been ignored.
        QCOMPARE(req.GotRequest(), i + 1 == input.size());
    }
    QVERIFY(pending.isEmpty());
    QCOMPARE(req.GetCSeq(), 9u);
    QCOMPARE(int(req.GetChannelId()), 1);
}

// Several requests can arrive in one read. One call yields at most one of them, so the loop
// removes the consumed bytes and parses again for each.
void TestRtspMessage::pipelinedRequestsEachParsed()
{
    const QByteArray input = "OPTIONS rtsp://host/live RTSP/1.0\r\nCSeq: 1\r\n\r\n"
                             "DESCRIBE rtsp://host/live RTSP/1.0\r\nCSeq: 2\r\nAccept: application/sdp\r\n\r\n"
                             "\r\n"   // a stray empty line between requests is allowed
                             "GET_PARAMETER rtsp://host/live RTSP/1.0\r\nCSeq: 3\r\n\r\n";
    RtspRequest req;
    QByteArray pending = input;
    const RtspRequest::Method methods[] = {RtspRequest::OPTIONS, RtspRequest::DESCRIBE, RtspRequest::GET_PARAMETER};
    for (uint i = 0; i < 3; ++i) {
        size_t consumed = 0;
        QVERIFY(parseExact(req, pending, consumed));
        pending.remove(0, int(consumed));
        QVERIFY(req.GotRequest());
        QCOMPARE(req.GetMethod(), methods[i]);
        QCOMPARE(req.GetCSeq(), i + 1);
        // A complete request that was not handled yet leaves the rest alone.
        QVERIFY(parseExact(req, pending, consumed));
        // consumed still holds the count of the previous call, so this also checks that the parser
        // writes 0 when it does nothing. In the last round the repeated call is made with empty
        // input.
        QCOMPARE(consumed, size_t(0));
        // Without the reset the finished request would stay in place and the next one would never
        // be read.
        req.Reset();
    }
    QVERIFY(pending.isEmpty());
}

void TestRtspMessage::interleavedFramesSkipped()
{
    // A frame where a request would start is reported, not consumed: the
    // connection takes it out (and skips it as it arrives).
    RtspRequest req;
    const QByteArray request = "PLAY rtsp://host/live RTSP/1.0\r\nCSeq: 5\r\nSession: 1\r\n\r\n";
    // Only the dollar sign and the channel have arrived and the length is still missing. The first
    // byte is already enough to report a frame.
    QByteArray pending = interleaved(1, 3000).left(2);
    size_t consumed = 0;
    QVERIFY(parseExact(req, pending, consumed));
    QCOMPARE(consumed, size_t(0));
    QCOMPARE(req.GetMethod(), RtspRequest::RTCP);
    QVERIFY(!req.GotRequest());

    pending = interleaved(1, 3000) + request;
    QVERIFY(parseExact(req, pending, consumed));
    QCOMPARE(consumed, size_t(0));
    QCOMPARE(req.GetMethod(), RtspRequest::RTCP);
    // The test plays the part of the connection and removes the four header bytes and the 3000
    // bytes of payload.
    pending.remove(0, 3004);
    // No reset is needed after a reported frame: the parser takes up the request that follows and
    // replaces the RTCP method with PLAY.
    QVERIFY(parseExact(req, pending, consumed));
    QCOMPARE(consumed, size_t(request.size()));
    QVERIFY(req.GotRequest());
    QCOMPARE(req.GetMethod(), RtspRequest::PLAY);
    QCOMPARE(req.GetCSeq(), 5u);

    // Inside a request the dollar sign is just a byte of it.
    req.Reset();
    const QByteArray dollar = "OPTIONS rtsp://host/$live RTSP/1.0\r\nCSeq: 6\r\n\r\n";
    QVERIFY(parseExact(req, dollar, consumed));
    QVERIFY(req.GotRequest());
    QCOMPARE(req.GetMethod(), RtspRequest::OPTIONS);
}

// A body can contain blank lines and text, which must be taken neither for the end of a header
// block nor for a request. After the reset the next parse has to arrive at the OPTIONS request
// with CSeq 2.
void TestRtspMessage::bodySkipped()
{
    RtspRequest req;
    QByteArray input = "GET_PARAMETER rtsp://host/live RTSP/1.0\r\nCSeq: 1\r\nContent-Length: 12\r\n\r\n"
                       "OPTIONS rtsp://host/live RTSP/1.0\r\nCSeq: 2\r\n\r\n";
    input.insert(input.indexOf("OPTIONS"), "packets\r\n\r\n\r\n");   // 12 body bytes that look like text
    QByteArray pending = input;
    size_t consumed = 0;
    QVERIFY(parseExact(req, pending, consumed));
    pending.remove(0, int(consumed));
    QCOMPARE(req.GetCSeq(), 1u);
    req.Reset();
    QVERIFY(parseExact(req, pending, consumed));
    QVERIFY(req.GotRequest());
    QCOMPARE(req.GetMethod(), RtspRequest::OPTIONS);
    QCOMPARE(req.GetCSeq(), 2u);
}

// A repeated header must not change a value that has already been taken, so the reply carries the
// first number, 4, and not 8.
void TestRtspMessage::laterCSeqDoesNotReplaceFirst()
{
    RtspRequest req;
    size_t consumed = 0;
    QVERIFY(parseExact(req, "OPTIONS rtsp://host/live RTSP/1.0\r\nCSeq: 4\r\nCSeq: 8\r\n\r\n", consumed));
    QVERIFY(req.GotRequest());
    QCOMPARE(req.GetCSeq(), 4u);
}

// Covers the overloads that work directly on a BufferReader. They return no count but remove the
// consumed bytes from the buffer themselves, so the test measures what is still readable.
void TestRtspMessage::bufferReaderConsumes()
{
    BufferReader buffer;
    const QByteArray line = "OPTIONS rtsp://host/live RTSP/1.0\r\n";
    const QByteArray two = line + "CSeq: 1\r\n\r\n" + line;
    buffer.Append(two.constData(), size_t(two.size()));
    RtspRequest req;
    QVERIFY(req.ParseRequest(&buffer));
    QVERIFY(req.GotRequest());
    // The 35 bytes of the second request line remain, which shows that the first request took its
    // own bytes and no more.
    QCOMPARE(buffer.ReadableBytes(), uint32_t(line.size()));
    req.Reset();
    QVERIFY(req.ParseRequest(&buffer));
    QCOMPARE(buffer.ReadableBytes(), 0u);
    // The lone request line has been taken out of the buffer while its headers are still awaited,
    // as in requestSplitAcrossReads.
    QCOMPARE(req.GetState(), RtspRequest::kParseHeadersLine);

    RtspResponse resp;
    const QByteArray answer = "RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\nv=0";
    // The buffer is empty at this point, so it can be used again for the response without old
    // bytes in front.
    buffer.Append(answer.constData(), size_t(answer.size()));
    QCOMPARE(resp.ParseResponse(&buffer), RtspResponse::PARSE_COMPLETE);
    QCOMPARE(buffer.ReadableBytes(), 3u);   // a body without Content-Length stays
}

// Each row is parsed by a fresh response object, which expects CSeq 1. For rows that fail, session
// and left are not compared.
void TestRtspMessage::response_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<RtspResponse::ParseResult>("result");
    QTest::addColumn<QString>("session");
    QTest::addColumn<int>("left");   // bytes not consumed

    using R = RtspResponse;
    // The inputs are wrapped in QByteArray because a bare literal streamed into a test row becomes
    // a QString, which would not match the type of the column. The session values rely on just
    // that conversion.
    QTest::newRow("200 with session") << QByteArray("RTSP/1.0 200 OK\r\nCSeq: 1\r\nSession: 5A3F\r\n\r\n")
                                      << R::PARSE_COMPLETE << "5A3F" << 0;
    QTest::newRow("session with timeout taken whole")
        << QByteArray("RTSP/1.0 200 OK\r\nCSeq: 1\r\nSession: 1234;timeout=60\r\n\r\n") << R::PARSE_COMPLETE
        << "1234;timeout=60" << 0;
    QTest::newRow("204 without reason") << QByteArray("RTSP/1.0 204\r\nCSeq: 1\r\n\r\n") << R::PARSE_COMPLETE
                                        << "" << 0;
    // The answer is judged by its status code. A search for the word OK in the text would take
    // this refusal for a success.
    QTest::newRow("401 mentioning OK") << QByteArray("RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\n"
                                                     "WWW-Authenticate: Digest realm=\"OK\", nonce=\"OK\"\r\n\r\n")
                                       << R::PARSE_FAILED << "" << 0;
    QTest::newRow("454") << QByteArray("RTSP/1.0 454 Session Not Found\r\nCSeq: 1\r\n\r\n") << R::PARSE_FAILED
                         << "" << 0;
    QTest::newRow("HTTP status line") << QByteArray("HTTP/1.1 200 OK\r\nCSeq: 1\r\n\r\n") << R::PARSE_FAILED
                                      << "" << 0;
    // The first three digits look like 200, so the code must be checked to end after them.
    QTest::newRow("four-digit code") << QByteArray("RTSP/1.0 2000 OK\r\nCSeq: 1\r\n\r\n") << R::PARSE_FAILED
                                     << "" << 0;
    QTest::newRow("missing CSeq") << QByteArray("RTSP/1.0 200 OK\r\nSession: 1\r\n\r\n") << R::PARSE_FAILED
                                  << "" << 0;
    // The number is well formed but belongs to no request that a fresh object knows of, so the
    // answer is refused rather than matched to the wrong request.
    QTest::newRow("CSeq of another request") << QByteArray("RTSP/1.0 200 OK\r\nCSeq: 2\r\n\r\n")
                                             << R::PARSE_FAILED << "" << 0;
    // A session of 50 characters fails the whole answer, it is not shortened. The next row shows
    // that 49 characters still fit.
    QTest::newRow("overlong session") << QByteArray("RTSP/1.0 200 OK\r\nCSeq: 1\r\nSession: " + QByteArray(50, '7') + "\r\n\r\n")
                                      << R::PARSE_FAILED << "" << 0;
    QTest::newRow("49-character session") << QByteArray("RTSP/1.0 200 OK\r\nCSeq: 1\r\nSession: " + QByteArray(49, '7') + "\r\n\r\n")
                                          << R::PARSE_COMPLETE << QString(49, '7') << 0;
    // All 26 bytes stay, 17 of the status line and 9 of the CSeq line. Unlike a request line, the
    // status line is not consumed ahead of its headers.
    QTest::newRow("no blank line yet") << QByteArray("RTSP/1.0 200 OK\r\nCSeq: 1\r\n") << R::PARSE_INCOMPLETE
                                       << "" << 26;
    QTest::newRow("endless head") << QByteArray("RTSP/1.0 200 OK\r\nX: " + QByteArray(9000, 'x'))
                                  << R::PARSE_FAILED << "" << 0;
    // The response parser steps over a frame by itself and finds the answer within the same call,
    // whereas the request parser leaves the frame to its caller.
    QTest::newRow("3000-byte frame before the answer")
        << (interleaved(1, 3000) + "RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n") << R::PARSE_COMPLETE << "" << 0;
    // The size is given explicitly to describe three raw bytes. A frame header needs four, so the
    // length cannot be read yet and nothing is consumed.
    QTest::newRow("frame header cut short") << QByteArray("$\x01\x0b", 3) << R::PARSE_INCOMPLETE << "" << 3;
    // With a Content-Length the five body bytes are consumed together with the answer.
    // bufferReaderConsumes shows the opposite case, where an undeclared body is left in the
    // buffer.
    QTest::newRow("body with its answer")
        << QByteArray("RTSP/1.0 200 OK\r\nCSeq: 1\r\nContent-Length: 5\r\n\r\nhello") << R::PARSE_COMPLETE << "" << 0;
}

void TestRtspMessage::response()
{
    QFETCH(QByteArray, input);
    QFETCH(RtspResponse::ParseResult, result);
    QFETCH(QString, session);
    QFETCH(int, left);
    RtspResponse resp;
    size_t consumed = 0;
    QCOMPARE(parseExact(resp, input, consumed), result);
    if (result == RtspResponse::PARSE_FAILED)
        return;
    QCOMPARE(int(input.size() - int(consumed)), left);
    QCOMPARE(QString::fromStdString(resp.GetSession()), session);
    // An incomplete answer must leave the number at 0, its value in a new object. It changes only
    // when an answer has been accepted.
    QCOMPARE(resp.GetCSeq(), result == RtspResponse::PARSE_COMPLETE ? 1u : 0u);
}

// One response object lives through a whole exchange and carries its session and last accepted
// number from one answer to the next. The stream holds answers 1, 2 and 2 again.
void TestRtspMessage::responseCSeqFollowsAnswers()
{
    RtspResponse resp;
    QByteArray pending = "RTSP/1.0 200 OK\r\nCSeq: 1\r\nSession: 77\r\n\r\nRTSP/1.0 200 OK\r\nCSeq: 2\r\n\r\n"
                         "RTSP/1.0 200 OK\r\nCSeq: 2\r\n\r\n";
    size_t consumed = 0;
    QCOMPARE(parseExact(resp, pending, consumed), RtspResponse::PARSE_COMPLETE);
    pending.remove(0, int(consumed));
    QCOMPARE(parseExact(resp, pending, consumed), RtspResponse::PARSE_COMPLETE);
    pending.remove(0, int(consumed));
    QCOMPARE(resp.GetCSeq(), 2u);
    QCOMPARE(QString::fromStdString(resp.GetSession()), QString("77"));   // kept without a new Session
    QCOMPARE(parseExact(resp, pending, consumed), RtspResponse::PARSE_FAILED);   // a repeated answer
}

// The stream is 3194 bytes long: a frame of 3004, an answer of 58 with its body, a frame of 104
// and an answer of 28. In pieces of 700 the first frame is spread over five reads, and the last
// read brings its end and everything after it.
void TestRtspMessage::responseSplitAndFramesAcrossReads()
{
    RtspResponse resp;
    QByteArray stream = interleaved(1, 3000) + "RTSP/1.0 200 OK\r\nCSeq: 1\r\nContent-Length: 10\r\n\r\n0123456789"
                        + interleaved(3, 100) + "RTSP/1.0 200 OK\r\nCSeq: 2\r\n\r\n";
    QByteArray pending;
    int results = 0;
    for (int pos = 0; pos < stream.size(); pos += 700) {
        pending += stream.mid(pos, 700);
        // One read can complete several answers, so parsing goes on until a call no longer returns
        // a complete one. The final call gets empty input and has to report it as incomplete, or
        // the loop would not end.
        for (;;) {
            size_t consumed = 0;
            RtspResponse::ParseResult r = parseExact(resp, pending, consumed);
            QVERIFY(r != RtspResponse::PARSE_FAILED);
            // This comes before the check for completeness because an incomplete result may have
            // consumed bytes too, such as frames in front of an unfinished answer.
            pending.remove(0, int(consumed));
            if (r != RtspResponse::PARSE_COMPLETE)
                break;
            ++results;
        }
    }
    QCOMPARE(results, 2);
    QCOMPARE(resp.GetCSeq(), 2u);
    QVERIFY(pending.isEmpty());
}

void TestRtspMessage::parseRtspUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("ipv6 with port") << "rtsp://[::1]:8554/live" << true << "::1" << 8554 << "live";
    // Without a port in the URL the RTSP default 554 applies. The brackets around an IPv6 address
    // are not part of the host.
    QTest::newRow("ipv6") << "rtsp://[::1]/live" << true << "::1" << 554 << "live";
    QTest::newRow("host with port") << "rtsp://host:8554/live" << true << "host" << 8554 << "live";
    QTest::newRow("host") << "rtsp://host/live/desktop" << true << "host" << 554 << "live/desktop";
    QTest::newRow("push url") << "rtsp://10.2.3.4:554/77_1700000000000.sdp" << true << "10.2.3.4" << 554
                              << "77_1700000000000.sdp";
    // 99 characters is the longest suffix accepted, as the row with 100 further down is refused. A
    // suffix that is too long fails the URL and is not cut.
    QTest::newRow("99-character suffix") << "rtsp://h/" + QString(99, 's') << true << "h" << 554 << QString(99, 's');
    QTest::newRow("97-character suffix behind a short host") << "rtsp://h/" + QString(97, 's') << true << "h"
                                                             << 554 << QString(97, 's');
    // Here a suffix is required, so a URL that ends after the host or port is refused.
    QTest::newRow("host only") << "rtsp://host" << false << "" << 0 << "";
    QTest::newRow("host and port only") << "rtsp://host:8554" << false << "" << 0 << "";
    QTest::newRow("shorter than the scheme") << "rtsp" << false << "" << 0 << "";
    QTest::newRow("empty") << "" << false << "" << 0 << "";
    QTest::newRow("100-character suffix") << "rtsp://h/" + QString(100, 's') << false << "" << 0 << "";
    QTest::newRow("100-character host") << "rtsp://" + QString(100, 'h') + "/live" << false << "" << 0 << "";
    // 65536 is the first number beyond the 16-bit range and would wrap to port 0. The host in
    // front of it is valid, so this row also shows that a host already read is not stored when the
    // port fails.
    QTest::newRow("port beyond 16 bits") << "rtsp://host:65536/live" << false << "" << 0 << "";
}

void TestRtspMessage::parseRtspUrl()
{
    QFETCH(QString, url);
    QFETCH(bool, ok);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, suffix);
    auto rtsp = std::make_shared<Rtsp>();
    // Gives the object known values first, so that a failed parse which has overwritten some of
    // them can be noticed.
    QVERIFY(rtsp->ParseRtspUrl("rtsp://keep:1/this"));
    QCOMPARE(rtsp->ParseRtspUrl(url.toStdString()), ok);
    if (!ok) {
        // The parts accepted before stay.
        QCOMPARE(QString::fromStdString(rtsp->GetRtspUrl()), QString("rtsp://keep:1/this"));
        QCOMPARE(QString::fromStdString(rtsp->GetRtspUrlHost()), QString("keep"));
        QCOMPARE(int(rtsp->GetRtspUrlPort()), 1);
        return;
    }
    QCOMPARE(QString::fromStdString(rtsp->GetRtspUrl()), url);
    QCOMPARE(QString::fromStdString(rtsp->GetRtspUrlHost()), host);
    QCOMPARE(int(rtsp->GetRtspUrlPort()), port);
    QCOMPARE(QString::fromStdString(rtsp->GetRtspUrlSuffix()), suffix);
}

// Authentication counts as configured only when realm and user name are both present. All calls
// work on the same object, so the half-filled settings before must not stop the full set from
// taking effect.
void TestRtspMessage::authConfig()
{
    auto rtsp = std::make_shared<Rtsp>();
    QVERIFY(!rtsp->HasAuthConfig());
    rtsp->SetAuthConfig("", "user", "pw");
    QVERIFY(!rtsp->HasAuthConfig());
    rtsp->SetAuthConfig("realm", "", "pw");
    QVERIFY(!rtsp->HasAuthConfig());
    rtsp->SetAuthConfig("realm", "user", "pw");
    QVERIFY(rtsp->HasAuthConfig());
    QVERIFY(rtsp->GetVersion().empty());
    rtsp->SetVersion("Castrel");
    QCOMPARE(QString::fromStdString(rtsp->GetVersion()), QString("Castrel"));
    // No session has been added to this object, so both lookups, by id and by name, must come back
    // with nothing. The explicit std::string selects the lookup by name.
    QVERIFY(!rtsp->FindMediaSession(MediaSessionId(1)));
    QVERIFY(!rtsp->FindMediaSession(std::string("live")));
}

// Runs the tests without creating an application object, which suffices because they use no event
// loop. The moc output is included below it since the class with Q_OBJECT is defined in this
// source file and not in a header.
QTEST_APPLESS_MAIN(TestRtspMessage)
#include "tst_rtspmessage.moc"
