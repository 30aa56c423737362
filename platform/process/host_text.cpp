// Linked into the programs of the system API (the machine tools and the
// tests). They speak the host's UTF-8, as an administrator types and reads
// it: their main() takes its arguments unconverted, and what they print on a
// terminal is not taken for text of the console's code page.
extern "C" const bool nt_host_text_program = true;
