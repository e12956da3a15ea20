// Parses PowerShell scripts with the tree-sitter grammar and lists their string literals.
// Input: a file holding a JSON array of script texts. Output (standard output): a JSON array,
// one entry per script: {"error": parse error anywhere, "literals": [{"kind", "text", "nested"}]}
// with the literals in document order.
import { readFileSync } from 'node:fs';
import { parser, literals } from './ps_grammar.mjs';

const scripts = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const results = scripts.map((script) => {
  const tree = parser.parse(script);
  const result = { error: tree.rootNode.hasError, literals: literals(tree.rootNode) };
  tree.delete();
  return result;
});
process.stdout.write(JSON.stringify(results));
