// Every page and dialog of the program, made on its own (no host window, no data module), for the
// tests that check all of them alike.
#pragma once

#include <functional>
#include <string>
#include <vector>

class TSkinPage;

struct TPageMaker {
  std::string Name;  // the form's class
  std::function<TSkinPage*()> Make;
};

std::vector<TPageMaker> AllPages();
