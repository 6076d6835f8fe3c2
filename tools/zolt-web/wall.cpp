#include "wall.h"

#include <sys/socket.h>

#include <chrono>

#include "platform/posix/spy_protocol.h"
#include "spy_connect.h"

namespace {

std::string free_message(unsigned node) { return {static_cast<char>(node), 'F'}; }
std::string gone_message(unsigned node) { return {static_cast<char>(node), 'G'}; }
std::string elsewhere_message(unsigned node, const NodeRecord& record) {
  return std::string{static_cast<char>(node), 'R'} + record.machine + "\n" + record.caller + "\n" +
         spy_command_for(record, node);
}

}  // namespace

void Wall::watch(WallViewer* viewer) {
  viewers_.push_back(viewer);
  for (unsigned node = options_.node.first_node; node <= options_.node.last_node; ++node) {
    auto found = nodes_.find(node);
    if ((found == nodes_.end() || found->second.picture.empty()) && !elsewhere_.count(node))
      viewer->show(node, free_message(node));
  }
  for (const auto& [node, entry] : nodes_)
    if (!entry.picture.empty()) viewer->show(node, std::string(1, static_cast<char>(node)) + entry.picture);
  for (const auto& [node, message] : elsewhere_) viewer->show(node, message);
  if (viewers_.size() == 1) look_for_nodes();
}

void Wall::leave(WallViewer* viewer) {
  std::erase(viewers_, viewer);
  if (!viewers_.empty()) return;
  // Nobody watches: the nodes' spy links go, and nothing here wakes up for them.
  retry_.cancel();
  nodes_.clear();
  elsewhere_.clear();
}

void Wall::look_for_nodes() {
  std::bitset<256> present = spy_sockets_present(options_.node.home);
  for (unsigned node = 0; node < present.size(); ++node) {
    if (!present[node] || nodes_.count(node)) continue;
    std::string reason;
    int fd = spy_connect(options_.node.home, static_cast<uint8_t>(node), reason);
    if (fd < 0) continue;
    Node& entry = nodes_[node];
    entry.socket = std::make_unique<boost::asio::posix::stream_descriptor>(io_, fd);
    // Come here from another machine: its first picture takes the tile over.
    elsewhere_.erase(node);
    read(node);
  }
  look_elsewhere();
  retry_.expires_after(std::chrono::seconds(1));
  retry_.async_wait([this](const boost::system::error_code& error) {
    if (!error && !viewers_.empty()) look_for_nodes();
  });
}

// Told again only when something of it changed (its caller, its machine); a node no record
// holds any more has ended there, unless it is one of this machine's now.
void Wall::look_elsewhere() {
  std::map<unsigned, std::string> now;
  for (const auto& [node, record] : nodes_elsewhere(options_.node.home))
    if (!nodes_.count(node)) now[node] = elsewhere_message(node, record);
  for (const auto& [node, message] : now) {
    auto known = elsewhere_.find(node);
    if (known == elsewhere_.end() || known->second != message) tell_all(node, message);
  }
  for (const auto& [node, message] : elsewhere_)
    if (!now.count(node) && !nodes_.count(node)) tell_all(node, own(node) ? free_message(node) : gone_message(node));
  elsewhere_ = std::move(now);
}

void Wall::read(unsigned node) {
  auto found = nodes_.find(node);
  if (found == nodes_.end()) return;
  found->second.socket->async_wait(boost::asio::posix::stream_descriptor::wait_read,
                                   [this, node](const boost::system::error_code& error) {
    auto entry = nodes_.find(node);
    if (error || entry == nodes_.end()) return;
    // One packet is one whole message; a node sends its pictures as fast as its screen changes,
    // and only the last of those waiting matters.
    SpyPicture picture;
    std::string latest;
    for (;;) {
      ssize_t got = recv(entry->second.socket->native_handle(), &picture, sizeof picture, MSG_DONTWAIT);
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
        bool shown = !entry->second.picture.empty();
        nodes_.erase(entry);
        if (own(node)) tell_all(node, free_message(node));
        else if (shown) tell_all(node, gone_message(node));
        return;
      }
      if (got < 0) break;
      if (got == static_cast<ssize_t>(sizeof picture) && picture.kind == spy_picture)
        latest.assign(reinterpret_cast<const char*>(&picture), sizeof picture);
    }
    if (!latest.empty()) {
      entry->second.picture = latest;
      tell_all(node, std::string(1, static_cast<char>(node)) + latest);
    }
    read(node);
  });
}

void Wall::tell_all(unsigned node, const std::string& message) {
  for (WallViewer* viewer : viewers_) viewer->show(node, message);
}

void Wall::type(unsigned node, const std::string& keys) {
  auto found = nodes_.find(node);
  if (found == nodes_.end()) return;
  for (size_t at = 0; at < keys.size(); at += spy_max_keys) {
    std::string message = "K" + keys.substr(at, spy_max_keys);
    message[0] = static_cast<char>(spy_keys);
    send(found->second.socket->native_handle(), message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  }
}

void Wall::hang_up(unsigned node) {
  auto found = nodes_.find(node);
  if (found == nodes_.end()) return;
  const uint8_t message = spy_hang_up;
  send(found->second.socket->native_handle(), &message, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
}
