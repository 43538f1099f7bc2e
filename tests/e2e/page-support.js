// What every end-to-end test page needs: posting to the application's message handlers, reporting
// through its "log" message, and waiting on a condition with a limit. The run scripts copy this file
// beside the page.
const post = (name, body) => window.webkit.messageHandlers[name].postMessage(body);
const report = (text) => post('log', text);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The predicate's first true value; after limitMs a "timeout <what>" report and a throw.
async function waitFor(predicate, what, limitMs = 120000) {
  for (let waited = 0; waited < limitMs; waited += 50) {
    const value = predicate();
    if (value) {
      return value;
    }
    await sleep(50);
  }
  report('timeout ' + what);
  throw new Error(what);
}
