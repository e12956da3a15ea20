// Decides page URLs against origin patterns with the URL Pattern polyfill:
//   node urlpattern.js <patterns.json> <urls.json>
// prints, for every URL, one flag per pattern (true when the pattern matches it).
'use strict';
const fs = require('fs');
const { URLPattern } = require('urlpattern-polyfill');

const [patternsFile, urlsFile] = process.argv.slice(2);
const patterns = JSON.parse(fs.readFileSync(patternsFile, 'utf8')).map((p) => new URLPattern(p));
const urls = JSON.parse(fs.readFileSync(urlsFile, 'utf8'));
const decide = (pattern, url) => {
  try {
    return pattern.test(url);
  } catch {
    return false;  // a URL the parser rejects matches nothing
  }
};
process.stdout.write(JSON.stringify(urls.map((u) => patterns.map((p) => decide(p, u)))));
