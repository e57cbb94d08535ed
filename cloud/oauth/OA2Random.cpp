/*
 * Draws the random values of a sign-in from the kernel and derives the PKCE challenge.
 * OA2RandomBytes() is the one source: the state string reaches it through OA2RandomUInt32(), the
 * verifier directly. It either fills the whole buffer or ends the process, so callers have no
 * error to check.
 */
#include "cloud/oauth/OA2Random.h"

#include "platform/core/Log.h"

#include <QCryptographicHash>

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qv {

void OA2RandomBytes(void* buffer, size_t length)
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < length) {
        // If 100 of 128 bytes arrive, the next call asks for 28 at offset 100.
        const ssize_t n = getrandom(bytes + done, length - done, 0);
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && errno != EINTR) {
            QV_LOG_ERROR("The kernel's random source failed: %s", std::strerror(errno));
            std::abort();
        }
    }
}

uint32_t OA2RandomUInt32()
{
    uint32_t value = 0;
    OA2RandomBytes(&value, sizeof value);
    return value;
}

// The numbers are not padded: 7, 42 and 1000 give "7421000". The result is compared as a whole and
// cannot be split again.
QString OA2MakeStateString()
{
    const uint32_t a = OA2RandomUInt32();
    const uint32_t b = OA2RandomUInt32();
    const uint32_t c = OA2RandomUInt32();
    return QString::number(a) + QString::number(b) + QString::number(c);
}

QString OA2MakeCodeVerifier()
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
    constexpr unsigned kCount = sizeof kAlphabet - 1; // 66
    // Bytes at or above the largest multiple of 66 are drawn again, so every
    // character is equally likely.
    constexpr unsigned kLimit = 256 - 256 % kCount;
    QString verifier;
    verifier.reserve(kOA2CodeVerifierLength);
    unsigned char pool[128];
    while (verifier.size() < kOA2CodeVerifierLength) {
        OA2RandomBytes(pool, sizeof pool);
        for (unsigned char byte : pool) {
            // The limit is 256 - 58 = 198. Byte 197 gives index 65, the "~"; byte 198 would give
            // index 0 a fourth chance and is skipped.
            if (byte >= kLimit)
                continue;
            verifier += QLatin1Char(kAlphabet[byte % kCount]);
            if (verifier.size() == kOA2CodeVerifierLength)
                break;
        }
    }
    return verifier;
}

// The 32-byte digest becomes 43 characters. Latin-1 loses nothing, as the verifier's alphabet is
// ASCII.
QString OA2CodeChallengeForVerifier(const QString& verifier)
{
    const QByteArray digest = QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace qv
