// main.cpp --- stvmark: the main program's entry
#include "app/application/tallowin_app.h"
#include "library/message_catalog.h"

// The texts come first of all: every other part of the program reads them.
STV_MESSAGE_CATALOGUE("stvmark.msg", STVMARK_MESSAGE_COUNT)

int main(int argc, char** argv) {
  TallowinApp app;
  app.init(argc, argv);
  app.create();
  app.run();
  app.destroy();
  return app.exitStatus();
}
