#include "datasync.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

// A sync along the way fails the writer only where the data may be lost: a file
// system that cannot sync at all is left to the final sync, as before.
TEST(DataSync, FailsOnlyWhereASyncFailed)
{
    TempDir dir;
    const int file = ::open(dir.path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(file, 0);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const int closed = ::dup(file);
    ::close(closed);

    struct Case {
        const char *name;
        int fd;
        bool ok;
    } cases[] = {{"regular file", file, true},
                 {"pipe", pipeEnds[1], true},
                 {"bad descriptor", closed, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DataSync sync;
        ASSERT_TRUE(sync.start(c.fd));
        const std::string block(4096, 'x');
        for (int i = 1; i <= 3; ++i) {
            if (c.fd != closed) {
                ASSERT_EQ(::write(c.fd, block.data(), block.size()), 4096);
            }
            sync.wrote(static_cast<std::uint64_t>(i) * block.size());
        }
        EXPECT_EQ(sync.stop(), c.ok);
        EXPECT_EQ(sync.stop(), c.ok) << "a second stop says the same";
    }
    ::close(file);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    EXPECT_EQ(readFile(dir.path("out")), std::string(3 * 4096, 'x'));
}
