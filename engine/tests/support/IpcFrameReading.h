#pragma once
// A raw peer's reading of the frames an IpcConnection writes, for tests that
// play one end of the socket themselves.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include "engine/admin/IpcFrame.h"

namespace qv::test {

// The next frame from `fd` through `decoder` (which keeps what came past
// it); a failure when none comes within `bound`, or the other end went.
inline ::testing::AssertionResult readFrame(int fd, IpcFrameDecoder& decoder, IpcFrame& frame,
                                            std::chrono::milliseconds bound = std::chrono::seconds(10))
{
    std::vector<uint8_t> chunk(64 * 1024);
    std::string error;
    IpcDecodeStatus status;
    while ((status = decoder.next(frame, &error)) == IpcDecodeStatus::NeedMore) {
        pollfd reading{fd, POLLIN, 0};
        if (poll(&reading, 1, int(bound.count())) != 1)
            return ::testing::AssertionFailure() << "no frame came";
        const ssize_t count = read(fd, chunk.data(), chunk.size());
        if (count <= 0)
            return ::testing::AssertionFailure() << "the connection ended";
        decoder.append(chunk.data(), size_t(count));
    }
    if (status != IpcDecodeStatus::Complete)
        return ::testing::AssertionFailure() << error;
    return ::testing::AssertionSuccess();
}

} // namespace qv::test
