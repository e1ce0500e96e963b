#pragma once
// diagnostics: the host's diagnostics switches as tracecfg reads them below
// the host's registry key.
namespace host {

// Prints the switches, each line after the indent; 1 when tracecfg cannot be
// loaded or bound.
int Diagnostics(const char* indent = "");

}  // namespace host
