#include "app/farvelo.h"

void Farvelo::Browsefile_Click() {}

void Farvelo::Browsedestination_Click() {}
