/*
 * Hashes a descriptor's content in chunks through OpenSSL's EVP interface and writes the digest as
 * hex text; the path variant only opens the file, hands it over and closes it.
 */
#include "platform/ipc/Sha256.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <unistd.h>

namespace qv {

std::optional<std::string> sha256HexOfDescriptor(int fd)
{
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return std::nullopt;
    // A 64 KiB buffer on the heap bounds the memory used, whatever the file's size.
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[1 << 16]);
    for (;;) {
        const ssize_t count = read(fd, buffer.get(), 1 << 16);
        if (count < 0) {
            // A signal came before any byte was read, so the read is repeated and the digest
            // misses nothing.
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (count == 0)
            break;
        if (EVP_DigestUpdate(context.get(), buffer.get(), size_t(count)) != 1)
            return std::nullopt;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        return std::nullopt;
    static const char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: byte 0x3f gives "3", then "f", so 32 bytes make 64 characters.
        text.push_back(hex[digest[i] >> 4]);
        text.push_back(hex[digest[i] & 15]);
    }
    return text;
}

std::optional<std::string> sha256HexOfFile(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    auto digest = sha256HexOfDescriptor(fd);
    close(fd);
    return digest;
}

} // namespace qv
