// The PowerShell grammar, loaded once, and the walk that lists a tree's string literals.
import { createRequire } from 'node:module';
import { Parser, Language } from 'web-tree-sitter';

const require = createRequire(import.meta.url);
await Parser.init();
const language = await Language.load(
  require.resolve('tree-sitter-powershell/tree-sitter-powershell.wasm'));
export const parser = new Parser();
parser.setLanguage(language);

// String literals in document order; "nested" names the variables and sub-expressions that the
// grammar found inside an expandable string.
export function literals(node, out = []) {
  if (node.type === 'verbatim_string_characters' || node.type === 'expandable_string_literal') {
    out.push({
      kind: node.type === 'verbatim_string_characters' ? 'verbatim' : 'expandable',
      text: node.text,
      nested: node.namedChildren.map((c) => c.type),
    });
    return out;
  }
  for (const child of node.children) literals(child, out);
  return out;
}
