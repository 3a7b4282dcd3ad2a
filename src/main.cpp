#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "app/assembly.hpp"

namespace {

// Standard descriptors that the launcher left closed would be reused by the first files we open.
void reopen_closed_std_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1) {
            int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (opened >= 0 && opened != fd) {
                dup2(opened, fd);
                close(opened);
            }
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    reopen_closed_std_descriptors();
    signal(SIGPIPE, SIG_IGN);
    zelqa::app::run(argc, argv);
}
