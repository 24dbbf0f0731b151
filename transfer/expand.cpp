#include "app/farvelo.h"

void Farvelo::Command3_Click() {}
