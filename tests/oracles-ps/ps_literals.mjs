// Parses PowerShell scripts with the tree-sitter grammar and lists their string literals.
// Input: a file holding a JSON array of script texts. Output (standard output): a JSON array,
// one entry per script: {"error": parse error anywhere, "literals": [{"kind", "text", "nested"}]}
// with the literals in document order; "nested" names the variables and sub-expressions that
// the grammar found inside an expandable string.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { Parser, Language } from 'web-tree-sitter';

const require = createRequire(import.meta.url);
await Parser.init();
const language = await Language.load(
  require.resolve('tree-sitter-powershell/tree-sitter-powershell.wasm'));
const parser = new Parser();
parser.setLanguage(language);

function literals(node, out) {
  if (node.type === 'verbatim_string_characters' || node.type === 'expandable_string_literal') {
    out.push({
      kind: node.type === 'verbatim_string_characters' ? 'verbatim' : 'expandable',
      text: node.text,
      nested: node.namedChildren.map((c) => c.type),
    });
    return;
  }
  for (const child of node.children) literals(child, out);
}

const scripts = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const results = scripts.map((script) => {
  const tree = parser.parse(script);
  const out = [];
  literals(tree.rootNode, out);
  const result = { error: tree.rootNode.hasError, literals: out };
  tree.delete();
  return result;
});
process.stdout.write(JSON.stringify(results));
