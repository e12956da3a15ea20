// The outline of one PowerShell script file, as the grammar sees it. Output (standard output),
// one JSON object:
//   error      parse error anywhere
//   params     the script's param block: [{"type": "[string]", "name": "$Baglanti"}], in order
//   functions  names of the functions it defines, in order
//   arrays     {"$name": [literal texts]} for each "$name = @(...)" of string literals
//   ordered    {"$name": [keys]} for each "$name = [ordered]@{...}"
//   literals   every string literal, as ps_literals.mjs gives them
import { readFileSync } from 'node:fs';
import { parser, literals } from './ps_grammar.mjs';

function* descendants(node) {
  for (const child of node.namedChildren) {
    yield child;
    yield* descendants(child);
  }
}
const first = (node, type) => [...descendants(node)].find((n) => n.type === type);
const children = (node, type) => node.namedChildren.filter((n) => n.type === type);

const tree = parser.parse(readFileSync(process.argv[2], 'utf8'));
const root = tree.rootNode;
const out = { error: root.hasError, params: [], functions: [], arrays: {}, ordered: {} };

const block = children(root, 'param_block')[0];
for (const p of block ? [...descendants(block)].filter((n) => n.type === 'script_parameter') : []) {
  const type = children(p, 'attribute_list')[0];
  out.params.push({ type: type ? type.text : '', name: children(p, 'variable')[0].text });
}

for (const n of descendants(root)) {
  if (n.type === 'function_statement') out.functions.push(children(n, 'function_name')[0].text);
  if (n.type !== 'assignment_expression') continue;
  const target = n.namedChildren[0].text;
  const value = n.namedChildren[n.namedChildren.length - 1];
  const cast = first(value, 'cast_expression');
  const hash = cast && cast.namedChildren[0].text === '[ordered]' && first(cast, 'hash_literal_expression');
  const array = first(value, 'array_expression');
  if (hash && !(target in out.ordered)) {
    const body = children(hash, 'hash_literal_body')[0];
    out.ordered[target] = body ? children(body, 'hash_entry').map((e) => e.namedChildren[0].text) : [];
  } else if (array && !(target in out.arrays) &&
             value.text.trim().startsWith('@(')) {
    out.arrays[target] = literals(array).map((l) => l.text);
  }
}
out.literals = literals(root);
tree.delete();
process.stdout.write(JSON.stringify(out));
