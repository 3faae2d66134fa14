;; Trains two motion models on stretches of a tracked clip, keeps them in
;; a "psis" file, and classifies two other stretches with them.  Run from
;; the top of the house:
;;   build/console/caldrakit console/scripts/train-classify.scm
(define clip "build/examples/lift-block.Jpeg")

;; The tracker's ellipses, one list a frame, in one object order: each
;; object of a frame continues the nearest one of the frame before.
(define ellipses (first (meteor-track-video-file clip "Jpeg" #f #f #f #t #f #f #t 24 60 4 200 8)))
(define (distance a b)
  (sqrt (+ (sqr (- (ellipse-x0 a) (ellipse-x0 b))) (sqr (- (ellipse-y0 a) (ellipse-y0 b))))))
(define movie (correspondence ellipses 5 distance 40))
(define kk (length (vector-ref movie 0)))
(define (stretch first last) (subvector movie first last))

;; Two states, the partial features, 5 to 50 re-estimations, 3 restarts.
(define (train name movies)
  (let* ((model (train-model movies kk 2 *partial-features* #f #t 5 50 0.01 3))
         (psi (model->psi name *partial-features* kk model)))
    (free-model model)
    psi))
(write-object-to-file (list (train "resting" (list (stretch 0 40) (stretch 100 140)))
                            (train "lifting" (list (stretch 55 90))))
                      "lift.psis")

(define models (read-psis "lift"))
(define (classify first last)
  (display (list first last (psi-name (match-psi (classify-ellipse-movie models (stretch first last) a-permutation2)))))
  (newline))
(classify 60 85)
(classify 10 35)
