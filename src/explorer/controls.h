// Every control of the explorer written once, in one table: the keys and
// mouse buttons, what each does, and the help text made from the same rows.
#pragma once

#include <GLFW/glfw3.h>

#include <string>

enum control_kind { HEADING, KEY, BUTTON, WHEEL };

// One line of the help text.  A KEY acts when one of its keys is pressed,
// a BUTTON when it is released; the WHEEL's line only tells of scrollcb.
struct control {
  control_kind kind;
  const char *name;  // the key or button as the help text names it
  const char *help;  // what it does; a HEADING's whole line
  int codes[2];      // the GLFW keys (0: none), or the mouse button
  bool shift;        // acts only with SHIFT, and its line says so
  void (*act)(GLFWwindow *window, bool shift);
};

// The control of a key press or a button release; null for none.
const control *key_control(int key);
const control *button_control(int button);

const std::string &help_text();
void print_help();
