#include "app/program_gtk.h"
#include "remote/site_addresses.h"

int main() { return tavrel::RunProgram(tavrel::BuiltInSiteAddresses()); }
