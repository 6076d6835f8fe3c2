#pragma once
// The sysop's wall: every node's screen from its spy socket (the pictures zolt-spy paints), sent
// on to every logged-in page that watches, and the keys and hang-ups those pages send back.
// Every running node of the home directory shows, whoever started it: zolt-web's own range,
// zolt-node's, a BBS host's.
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "web_options.h"

// What the wall tells a page, one WebSocket message each: the node's number, then 'P' and the
// picture as the node sent it (cursor row, column, monochrome, 80 x 25 cells of character and
// attribute, little-endian), 'F' when a node of zolt-web's own range is free, or 'G' when a node
// outside it is gone. A node that runs on another machine sharing the home directory has no
// picture to send, whose socket only that machine reaches: 'R', then its machine's name, LF, its
// caller's name in the PC's character set, LF, and the command that watches it from here (UTF-8);
// 'F' or 'G' follow when it ends there.
class WallViewer {
 public:
  virtual ~WallViewer() = default;
  virtual void show(unsigned node, const std::string& message) = 0;
};

class Wall {
 public:
  Wall(boost::asio::io_context& io, const WebOptions& options) : io_(io), options_(options), retry_(io) {}
  // While any page watches, nodes that have no spy link yet are looked for every second, by the
  // spy sockets' names and the records of the nodes on other machines; no page, no looking.
  void watch(WallViewer* viewer);
  void leave(WallViewer* viewer);
  // From a page: keys as the node's keyboard takes them (PC codes), or a hang-up.
  void type(unsigned node, const std::string& keys);
  void hang_up(unsigned node);

 private:
  struct Node {
    std::unique_ptr<boost::asio::posix::stream_descriptor> socket;
    std::string picture;  // the last one, for a page that comes later
  };
  void look_for_nodes();
  void look_elsewhere();
  void read(unsigned node);
  void tell_all(unsigned node, const std::string& message);
  bool own(unsigned node) const { return node >= options_.node.first_node && node <= options_.node.last_node; }

  boost::asio::io_context& io_;
  const WebOptions& options_;
  boost::asio::steady_timer retry_;
  std::vector<WallViewer*> viewers_;
  std::map<unsigned, Node> nodes_;
  std::map<unsigned, std::string> elsewhere_;  // the 'R' message of each node on another machine
};
