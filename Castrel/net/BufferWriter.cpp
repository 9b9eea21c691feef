/*
 * Queues outgoing packets and writes them to a socket in gathered sends. Append and AppendBurst
 * add entries at the back, each holding the owner of its bytes; Send works from the front, where
 * next and writeIndex mark the place to resume. The capacity limits queued_, which counts pieces
 * rather than entries. No lock is taken, so callers must keep these calls from overlapping.
 */
#include "BufferWriter.h"

#include <limits.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cstring>

namespace xop {

BufferWriter::BufferWriter(uint32_t capacity) : max_queue_length_(capacity) {}

BufferWriter::~BufferWriter() = default;

bool BufferWriter::Append(std::shared_ptr<char> data, uint32_t size, uint32_t index)
{
    if (size <= index || !data)
        return false;
    if (IsFull())
        return false;
    Entry entry;
    entry.pieces.resize(1);
    entry.pieces[0].data = data.get() + index;
    // size covers the whole block, skipped part included: size 100 with index 4 queues 96 bytes.
    entry.pieces[0].size = size - index;
    entry.owner = std::move(data);
    entries_.push_back(std::move(entry));
    ++queued_;
    return true;
}

bool BufferWriter::Append(const char* data, uint32_t size, uint32_t index)
{
    if (size <= index || !data)
        return false;
    if (IsFull())
        return false;
    std::shared_ptr<char> copy(new char[size], std::default_delete<char[]>());
    std::memcpy(copy.get(), data, size);
    return Append(std::move(copy), size, index);
}

uint32_t BufferWriter::AppendBurst(std::vector<Piece>&& pieces, std::shared_ptr<const void> owner)
{
    size_t kept = 0;
    // Packs the accepted pieces to the front in place. If the middle one of three is empty, the
    // third moves to slot 1 and kept ends at 2.
    for (size_t i = 0; i < pieces.size() && queued_ + kept < max_queue_length_; ++i) {
        const Piece& piece = pieces[i];
        if (piece.headSize > kMaxHeadSize || (piece.size > 0 && !piece.data) || piece.headSize + piece.size == 0)
            continue;
        if (kept != i)
            pieces[kept] = piece;
        ++kept;
    }
    // An entry without pieces must not be queued, as Send reads pieces[next] of the front entry
    // unchecked.
    if (kept == 0)
        return 0;
    pieces.resize(kept);
    Entry entry;
    entry.owner = std::move(owner);
    entry.pieces = std::move(pieces);
    entries_.push_back(std::move(entry));
    queued_ += uint32_t(kept);
    return uint32_t(kept);
}

int BufferWriter::Send(SOCKET sockfd, int timeout)
{
    (void)timeout;
    // What is queued leaves with as few system calls as the socket takes:
    // one sendmsg of up to IOV_MAX pieces, the first from where an earlier
    // partial send stopped.
    static constexpr size_t kMaxIov = IOV_MAX < 1024 ? IOV_MAX : 1024;
    iovec iov[kMaxIov];
    int total = 0;
    while (!entries_.empty()) {
        size_t count = 0;
        // A piece can need two slots, head and data, hence the room for two.
        for (auto it = entries_.begin(); it != entries_.end() && count + 2 <= kMaxIov; ++it) {
            for (size_t i = it->next; i < it->pieces.size() && count + 2 <= kMaxIov; ++i) {
                Piece& piece = it->pieces[i];
                // Only the first unsent piece of an entry can be partly sent; later ones start at
                // 0.
                uint32_t done = i == it->next ? it->writeIndex : 0;
                if (done < piece.headSize) {
                    iov[count].iov_base = piece.head + done;
                    iov[count].iov_len = piece.headSize - done;
                    ++count;
                    done = piece.headSize;
                }
                // done minus headSize is the offset into data. With a 16-byte head, 1000 data
                // bytes and writeIndex 100, the head is skipped and 916 bytes go out from offset
                // 84.
                if (piece.size > done - piece.headSize) {
                    iov[count].iov_base = const_cast<char*>(piece.data) + (done - piece.headSize);
                    iov[count].iov_len = piece.size - (done - piece.headSize);
                    ++count;
                }
            }
        }
        msghdr msg{};
        msg.msg_iov = iov;
        msg.msg_iovlen = count;
        ssize_t ret;
        do {
            // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a
            // SIGPIPE, which by default ends the process.
            ret = ::sendmsg(sockfd, &msg, MSG_NOSIGNAL);
        } while (ret < 0 && errno == EINTR);
        if (ret > 0) {
            total += static_cast<int>(ret);
            size_t left = static_cast<size_t>(ret);
            // Credits the sent bytes piece by piece. With 1500 sent of two 1016-byte pieces, the
            // first is done and the second keeps writeIndex 484.
            while (left > 0) {
                Entry& entry = entries_.front();
                const Piece& piece = entry.pieces[entry.next];
                const size_t rest = piece.headSize + piece.size - entry.writeIndex;
                if (left < rest) {
                    entry.writeIndex += static_cast<uint32_t>(left);  // resumes here next time
                    break;
                }
                left -= rest;
                entry.writeIndex = 0;
                --queued_;
                // Popping releases the entry's hold on its owner and leaves the entry reference
                // dangling, so the loop fetches the front again.
                if (++entry.next == entry.pieces.size())
                    entries_.pop_front();
            }
            // A send that ends exactly between two pieces leaves writeIndex 0; the loop then tries
            // again and the socket itself reports when it is full.
            if (!entries_.empty() && entries_.front().writeIndex > 0)
                break;  // partial send: the socket is full for now
            continue;
        }
        if (ret == 0)
            break;
        // The socket can't take more now; the queue keeps its place for a later call.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINPROGRESS || errno == 0)
            break;
        return -1;
    }
    return total;
}

}  // namespace xop
