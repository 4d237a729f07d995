// The program loop of corvane-host: frames in real time, a command between
// two of them, from a script or typed while the frames run.
#include "host/host_state.h"

#include <cerrno>
#include <istream>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace host {

int StandInHost::run(std::istream& commands)
{
    impl_->pacer = std::make_unique<FramePacer>(impl_->options.rateHz);
    std::string line;
    while (!impl_->exitRequested && std::getline(commands, line)) {
        frame(impl_->pacer->next() * impl_->timeScale());
        std::string error;
        if (!execute(line, error))
            print("host: " + error);
    }
    impl_->pacer.reset();
    return impl_->exitCode;
}

int StandInHost::runInteractive(int fd, bool outlastInput)
{
    struct Inbox {
        std::mutex mutex;
        std::vector<std::string> lines;
        bool closed = false;
    } inbox;
    std::atomic<bool> stop{false};
    // Commands are read on a thread of their own so frames keep running
    // while a person types.
    std::thread reader([&] {
        std::string partial;
        char buf[4096];
        while (!stop) {
            pollfd p{fd, POLLIN, 0};
            const int ready = poll(&p, 1, 100);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready == 0)
                continue;
            const ssize_t n = ready < 0 ? -1 : read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            std::lock_guard<std::mutex> lock(inbox.mutex);
            if (n <= 0) {
                if (!partial.empty())
                    inbox.lines.push_back(partial);
                inbox.closed = true;
                return;
            }
            partial.append(buf, static_cast<std::size_t>(n));
            for (auto nl = partial.find('\n'); nl != std::string::npos; nl = partial.find('\n')) {
                inbox.lines.push_back(partial.substr(0, nl));
                partial.erase(0, nl + 1);
            }
        }
    });
    // A person at a terminal is shown a prompt; it is not an output line.
    const bool person = isatty(fd) == 1;
    auto prompt = [&] {
        if (!person)
            return;
        std::lock_guard<std::mutex> lock(impl_->outMutex);
        *impl_->out << "corvane-host> " << std::flush;
    };
    prompt();
    impl_->pacer = std::make_unique<FramePacer>(impl_->options.rateHz);
    std::size_t taken = 0;
    while (!impl_->exitRequested) {
        frame(impl_->pacer->next() * impl_->timeScale());
        std::string line;
        {
            std::lock_guard<std::mutex> lock(inbox.mutex);
            if (taken < inbox.lines.size())
                line = inbox.lines[taken++];
            else if (inbox.closed && !outlastInput)
                break;
            else
                continue;
        }
        std::string error;
        if (!execute(line, error))
            print("host: " + error);
        prompt();
    }
    stop = true;
    reader.join();
    impl_->pacer.reset();
    return impl_->exitCode;
}

} // namespace host
