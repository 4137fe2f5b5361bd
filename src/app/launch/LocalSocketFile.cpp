#include "app/launch/LocalSocketFile.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

namespace tovrin {

namespace {

// How many connections wait to be accepted (Qt's own default).
constexpr int listenBacklog = 50;

// Netlink messages and their attributes start on 4-byte boundaries.
constexpr std::size_t alignedTo4(std::size_t length)
{
    return (length + 3) & ~std::size_t(3);
}

// The identity the kernel tells for the file the local socket with sockfs inode `socketInode`
// is bound to: one SOCK_DIAG_BY_FAMILY request for that socket alone, with UDIAG_SHOW_VFS.
// Parsed by hand, bounded by what arrived.
std::optional<FileIdentity> diagnosedSocketFile(ino_t socketInode)
{
    platform::FileDescriptor netlink(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!netlink) {
        return std::nullopt;
    }
    struct {
        nlmsghdr header;
        unix_diag_req request;
    } query{};
    query.header.nlmsg_len = sizeof(query);
    query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    query.header.nlmsg_flags = NLM_F_REQUEST;
    query.request.sdiag_family = AF_UNIX;
    query.request.udiag_states = ~0U;
    query.request.udiag_ino = static_cast<__u32>(socketInode);
    query.request.udiag_show = UDIAG_SHOW_VFS;
    // No cookie: the socket is named by its inode alone.
    query.request.udiag_cookie[0] = ~0U;
    query.request.udiag_cookie[1] = ~0U;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(netlink.get(), &query, sizeof(query), 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof(kernel))
        != ssize_t(sizeof(query))) {
        return std::nullopt;
    }
    // The kernel answers while it takes the request, so the answer is there at once.
    char answer[1024];
    const ssize_t received = ::recv(netlink.get(), answer, sizeof(answer), MSG_DONTWAIT);
    const std::size_t length = received > 0 ? std::size_t(received) : 0;
    for (std::size_t offset = 0; offset + sizeof(nlmsghdr) <= length;) {
        nlmsghdr header{};
        std::memcpy(&header, answer + offset, sizeof(header));
        if (header.nlmsg_len < sizeof(header) || offset + header.nlmsg_len > length) {
            break;
        }
        const std::size_t end = offset + header.nlmsg_len;
        unix_diag_msg message{};
        if (header.nlmsg_type == SOCK_DIAG_BY_FAMILY && header.nlmsg_len >= sizeof(header) + sizeof(message)) {
            std::memcpy(&message, answer + offset + sizeof(header), sizeof(message));
        }
        if (message.udiag_ino == socketInode && socketInode != 0) {
            for (std::size_t at = offset + alignedTo4(sizeof(header)) + alignedTo4(sizeof(message));
                 at + sizeof(rtattr) <= end;) {
                rtattr attribute{};
                std::memcpy(&attribute, answer + at, sizeof(attribute));
                if (attribute.rta_len < sizeof(attribute) || at + attribute.rta_len > end) {
                    break;
                }
                unix_diag_vfs file{};
                if (attribute.rta_type == UNIX_DIAG_VFS
                    && attribute.rta_len >= alignedTo4(sizeof(attribute)) + sizeof(file)) {
                    std::memcpy(&file, answer + at + alignedTo4(sizeof(attribute)), sizeof(file));
                    // The kernel's own device number: the major above the low 20 bits of minor.
                    return FileIdentity{
                        makedev(file.udiag_vfs_dev >> 20, file.udiag_vfs_dev & 0xfffffU), file.udiag_vfs_ino};
                }
                at += alignedTo4(attribute.rta_len);
            }
        }
        offset += alignedTo4(header.nlmsg_len);
    }
    return std::nullopt;
}

} // namespace

platform::FileDescriptor listenAt(const QByteArray& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::size_t(path.size()) >= sizeof(address.sun_path)) {
        errno = ENAMETOOLONG;
        return {};
    }
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()) + 1);
    platform::FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    // The file that bind makes takes the socket's own mode (narrowed by the umask), so it is
    // user only from the start.
    if (!socket || ::fchmod(socket.get(), S_IRWXU) != 0
        || ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0
        || ::listen(socket.get(), listenBacklog) != 0) {
        const int error = errno;
        socket = platform::FileDescriptor();
        errno = error;
        return {};
    }
    return socket;
}

std::optional<FileIdentity> boundSocketFile(int socket, const QByteArray& path)
{
    // A look-up of the path after bind could find a file someone put there in between; the
    // kernel's answer about the socket itself cannot. The socket is named by its sockfs inode.
    struct stat self { };
    if (::fstat(socket, &self) == 0) {
        if (auto file = diagnosedSocketFile(self.st_ino)) {
            return file;
        }
    }
    struct stat status { };
    if (::lstat(path.constData(), &status) != 0 || !S_ISSOCK(status.st_mode)) {
        return std::nullopt;
    }
    return FileIdentity{status.st_dev, status.st_ino};
}

} // namespace tovrin
