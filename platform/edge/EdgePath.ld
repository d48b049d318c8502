/* Linux's linker, beside its own script: the code marked EDGE_PATH (GCC's .text.hot), gathered from
   the start of a page. Laid out wherever the rest of the program left it, the stretch could cross a
   page boundary with the write alone on the far side, on a page that no pass runs and whose address
   translation a second of passes lets go (figures in bench/README.md). */
SECTIONS
{
  .text.edge : ALIGN(CONSTANT(COMMONPAGESIZE)) { *(.text.hot .text.hot.*) }
}
INSERT BEFORE .text;
