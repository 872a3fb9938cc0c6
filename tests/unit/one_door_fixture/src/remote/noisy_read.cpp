#include <cstdio>
#include <iostream>

// Only the lines that really write are named: printf("x") in a comment is not,
/* nor std::cerr << in a block comment, */
void Read(char* buffer, int size) {
  std::snprintf(buffer, static_cast<std::size_t>(size), "fprintf(stderr, %d)", size);
  std::cerr << "read " << size << '\n';
  const char* text = "puts(\"quoted\")";
  fprintf(stderr, "%s\n", text);
  g_printerr("%s\n", text);
  write(2, text, 1);
  buffer_writer.printf("%s", text);
  puts(text);
}
