// The X side of bench_key_xserver, apart from the program's own headers (the X headers' macros
// and types clash with them): keys typed through the XTest extension and the damage of one window
// watched through the XDamage extension.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace vxbench {

class TXKeys {
 public:
  TXKeys();
  ~TXKeys();
  // Connects to $DISPLAY; false (with Error) without a display or without the two extensions.
  bool Open();
  const std::string& Error() const { return FError; }
  // Finds the viewable top-level window of process Pid, gives it the focus and the pointer and
  // starts watching its damage; false when there is none yet.
  bool Watch(pid_t Pid);
  // A key (an X key symbol name: "a", "space", "Return") going down or up.
  void Key(const std::string& Name, bool Down);
  // Waits up to Ms milliseconds for the next damage of the watched window; false when none came.
  bool WaitDamage(double Ms);

 private:
  struct TState;
  std::unique_ptr<TState> F;
  std::string FError;
};

}  // namespace vxbench
