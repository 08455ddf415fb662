// message_formattable.cpp --- FXFormattable's out-of-line destructor
#include "library/message_formattable.h"

FXFormattable::~FXFormattable() = default;
