#include "app/farvelo.h"

void Farvelo::Copy_Click() {}
