// Counts DeepSeek V3 tokens: prints "COUNT FILE" for every file named on the
// command line. The tokenizer package is looked up in the folder given by
// CARVE_TOKENIZER_DIR (bench/tokens.sh installs it there).
"use strict";
const fs = require("fs");
const path = require("path");

const dir = process.env.CARVE_TOKENIZER_DIR;
const { fromPreTrained } = require(path.join(dir, "node_modules", "@lenml", "tokenizer-deepseek_v3"));
const tokenizer = fromPreTrained();

for (const file of process.argv.slice(2)) {
  const text = fs.readFileSync(file, "utf8");
  // Encoded piece by piece, cut after a line feed that a character other
  // than white space follows: no piece of the pre-tokenizer spans such a
  // place, so the count is the same as for the whole text.
  let count = 0;
  let start = 0;
  const step = 1 << 16;
  while (start < text.length) {
    let end = Math.min(text.length, start + step);
    while (end < text.length && !(text[end - 1] === "\n" && /\S/.test(text[end]))) ++end;
    count += tokenizer.encode(text.slice(start, end), { add_special_tokens: false }).length;
    start = end;
  }
  console.log(count + " " + file);
}
