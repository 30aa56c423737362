// Linked into the programs of the system API (the machine tools and the
// tests): their main() takes its arguments as the host's UTF-8, as an
// administrator types them, not in the machine's ANSI code page.
extern "C" const bool nt_arguments_stay_host_text = true;
