// A control client for admission tests: connects to the socket named by its first argument, sends one
// byte and waits for the server's answer. Exit status 0: admitted (the server answered), 3: refused
// (reset or closed unanswered), 2: no connection. With "hold" as second argument an admitted peer stays
// connected until the server closes the connection.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, argv[1], sizeof address.sun_path - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        return 2;
    }
    // A refused connection may be gone before the byte is sent.
    (void)::send(fd, "x", 1, MSG_NOSIGNAL);
    char answer = 0;
    if (::read(fd, &answer, 1) != 1 || answer != 'y') {
        return 3;
    }
    if (argc > 2 && std::strcmp(argv[2], "hold") == 0) {
        while (::read(fd, &answer, 1) > 0) {
        }
    }
    return 0;
}
